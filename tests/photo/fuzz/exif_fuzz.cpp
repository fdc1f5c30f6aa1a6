// Any bytes as a photo's file: the EXIF reader finds what it finds in any container and every
// field reads only inside its value.
#include <cstdint>

#include "photo/formats/exif.hpp"

using namespace pelvor::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (const auto& exif : {read_exif(bytes), parse_exif(bytes)}) {
        if (!exif) continue;
        (void)exif_orientation(*exif);
        (void)exif_date_time_original(*exif);
        (void)read_gps_coordinate(*exif, 2, 1, 'S');
        (void)read_gps_coordinate(*exif, 4, 3, 'W');
        (void)exif_camera_model(*exif);
        for (const std::uint16_t tag : {274, 272, 306, 33434}) {
            if (const ExifField* f = exif->primary(tag)) {
                for (std::size_t i = 0; i < 4; ++i) (void)f->integer(i), (void)f->rational(i);
                (void)f->ascii();
            }
        }
    }
    return 0;
}
