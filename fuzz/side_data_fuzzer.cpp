// The side-data record parser the main program and the engine read every kind-3 frame with. A
// record is whatever a reader handed out, so any bytes of any length must parse or be refused
// without reading past them; what parses must build back into the same record.

#include "side_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A copy of exactly the input's length, so a read past it shows.
    const std::vector<std::uint8_t> record(data, data + size);
    tsr::SideDataView view;
    if (!tsr::parseSideData(record.data(), record.size(), &view)) {
        return 0;
    }
    if (view.sensorCount > tsr::kSideMaxSensors) {
        std::fprintf(stderr, "==tsr-fuzz== side data: %zu sensor blocks\n", view.sensorCount);
        std::abort();
    }
    // What the parser found, built again, is a record of the same blocks.
    tsr::SideDataBuilder builder;
    builder.setSecondWord(view.secondWord);
    if (view.hasGps) {
        builder.addGps(view.gps);
    }
    for (std::size_t i = 0; i < view.sensorCount; ++i) {
        builder.addSensor(view.sensors[i]);
    }
    if (view.hasIo) {
        builder.addIo(view.io);
    }
    tsr::SideDataView again;
    if (!tsr::parseSideData(builder.data(), builder.size(), &again) ||
        again.hasGps != view.hasGps || again.sensorCount != view.sensorCount ||
        again.hasIo != view.hasIo) {
        std::fprintf(stderr, "==tsr-fuzz== side data: a parsed record does not build again\n");
        std::abort();
    }
    return 0;
}
