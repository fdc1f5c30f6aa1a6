// The two name tests of every walk of the user's folders: which files are photos, and which
// folders belong to another application and are never entered. Names only; no disk access.
#pragma once

#include <string_view>

namespace pelvor::scan {

bool is_supported_image(std::string_view path);
bool is_photo_library_bundle(std::string_view path);

}  // namespace pelvor::scan
