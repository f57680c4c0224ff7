#include "des_ecb.h"

#include <nettle/des.h>

namespace tsr::ombra {

void desDecipherBlocks(const DesKey &key, std::uint8_t *data, std::size_t blockCount)
{
    des_ctx context{};
    // The answer only reports a weak key; the schedule is set up either way.
    static_cast<void>(des_set_key(&context, key.data()));
    des_decrypt(&context, blockCount * kDesBlockBytes, data, data);
}

} // namespace tsr::ombra
