// The window's icon, drawn at start rather than carried as an image file.
#pragma once

typedef struct _GdkPixbuf GdkPixbuf;

namespace pelvor::webview {

// 32 by 32, 8-bit RGBA; the caller owns the reference.
GdkPixbuf* window_icon();

}  // namespace pelvor::webview
