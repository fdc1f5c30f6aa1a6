// The shared temporary-folder helper, under the name the scan tests have long used.
#pragma once

#include "support/temp_dir.hpp"
