/*
 * Builds simulated known cartridges from forged banks and lays a cartridge out as an iNES image.
 */
#include "tests/support/known_cartridge.h"

#include "dump/ines_image.h"
#include "dump/known_carts.h"
#include "tests/support/cart_forge.h"

#include <iterator>

sim::Cartridge known_cartridge(int entry, std::uint8_t board_status)
{
    // The entry index is also the forge seed, so each entry always gives the same banks.
    return {forge::forge_cart(known_carts[entry], static_cast<std::uint32_t>(entry)), board_status};
}

Bytes image_of(const sim::Cartridge& cartridge, std::uint8_t flags6)
{
    Bytes image(std::begin(ines_header), std::end(ines_header));
    image[6] = flags6;
    for (const auto& bank : cartridge.banks)
        image.insert(image.end(), bank.begin(), bank.end());
    return image;
}
