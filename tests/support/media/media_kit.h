// Everything the recording test kit offers for making media at test time.
#pragma once

#include "AacAdtsGenerator.h"
#include "ByteWriter.h"
#include "G711Generator.h"
#include "G726Generator.h"
#include "H264Decoder.h"
#include "H264Generator.h"
#include "ImaAdpcmGenerator.h"
#include "SoundGenerator.h"
#include "TempDir.h"
#include "file_io.h"
#include "frame_number_picture.h"
#include "ima_adpcm.h"
#include "run_tool.h"
#include "sound_tone.h"
#include "wav_file.h"
