// What a playback channel's decoders and sound output ask of the channel that owns them.
#pragma once

#include <cstdint>

class CADEC;

namespace tsr {

class ChannelLink {
public:
    virtual ~ChannelLink() = default;

    // The channel's display was set up for a new picture size: the playback handle posts its
    // registered message (wParam = the channel slot, lParam 0). Called on the decoding thread;
    // must only post, never wait for the program.
    virtual void postInitDraw() = 0;
    // The recording's audio type, for a decoder made from the first sound frame.
    virtual int audioType() const = 0;
    // A decoder made on the sound callback thread because the channel had none: the channel
    // takes it over and closes and frees it with its own.
    virtual void adoptAudioDecoder(CADEC *decoder) = 0;

    // The play clock (microseconds, the frame time stamps' base) the sound keeps step with, as
    // it stands now (also while it stands: paused, not yet started, at the end). False when
    // there is no clock to follow: the sound then plays as it was queued. Called on the sound
    // callback thread.
    virtual bool soundClock(std::uint64_t * /*clock*/) const { return false; }
};

} // namespace tsr
