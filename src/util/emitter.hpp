// Events from the native side to the page. Implementations are thread-safe and never block.
#pragma once

#include <string_view>

#include "util/json_fwd.hpp"

namespace pelvor {

class Emitter {
public:
    virtual ~Emitter() = default;
    virtual void emit(std::string_view name, const json& payload) = 0;
};

// Drops every event: for callers that have no page to tell.
class NullEmitter final : public Emitter {
public:
    void emit(std::string_view, const json&) override {}
};

}  // namespace pelvor
