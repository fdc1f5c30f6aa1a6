// The project container: everything export and import need of it.
#pragma once

#include "format/byte_source.hpp"
#include "format/cbor_item.hpp"
#include "format/container_error.hpp"
#include "format/header.hpp"
#include "format/manifest.hpp"
#include "format/project_failure.hpp"
#include "format/reader.hpp"
#include "format/references.hpp"
#include "format/writer.hpp"
