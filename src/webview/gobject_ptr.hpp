// Owning handles for GLib objects, released with g_object_unref.
#pragma once

#include <glib-object.h>

#include <memory>

namespace pelvor::webview {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};

using GCharPtr = std::unique_ptr<char, GFree>;

}  // namespace pelvor::webview
