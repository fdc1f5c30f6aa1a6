// The project container: everything export and import need of it.
#pragma once

#include "format/cbor_item.hpp"
#include "format/container_error.hpp"
#include "format/header.hpp"
#include "format/manifest.hpp"
#include "format/project_failure.hpp"
#include "format/project_reader.hpp"
#include "format/project_source.hpp"
#include "format/project_writer.hpp"
#include "format/references.hpp"
