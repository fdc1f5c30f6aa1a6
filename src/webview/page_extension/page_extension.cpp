// Loaded by WebKit into the page's own process. A large answer to the page (the photos of a large
// library: tens of megabytes of JSON) comes here as a sealed memory file instead of through the
// answer call, which copies a text that size several times on either side. The text is read as
// JSON right here, from the memory file, and the value is handed to the page's
// window.__pelvorDeliver(token, value); the window then answers the request with the token
// alone. Each document of the page gets a number of its own (window.__pelvorDocument), which its
// requests carry: an answer for a document that has been replaced (the page reloaded) is dropped,
// never handed to the new one, which asks again for what it needs. Whatever else goes wrong here
// is answered as such, and the window sends the answer the usual way.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>

namespace {

constexpr const char kAnswerMessage[] = "pelvor-answer";
constexpr const char kContextKey[] = "pelvor-page-context";
constexpr const char kDocumentKey[] = "pelvor-page-document";

// What became of an answer, as the window reads it (bridge.cpp).
enum Outcome : guchar { kNotDelivered = 0, kDelivered = 1, kPageGone = 2 };

// The text of the memory file, mapped for reading; it ends with a NUL of its own.
class MappedText {
public:
    explicit MappedText(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size < 1) return;
        // Sealed against writing by the window, so the text cannot change while it is read.
        const int seals = ::fcntl(fd, F_GET_SEALS);
        if (seals < 0 || !(seals & F_SEAL_WRITE) || !(seals & F_SEAL_SHRINK)) return;
        size_ = static_cast<std::size_t>(st.st_size);
        void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (at == MAP_FAILED) return;
        data_ = static_cast<const char*>(at);
        if (data_[size_ - 1] != '\0') {
            ::munmap(at, size_);
            data_ = nullptr;
        }
    }
    ~MappedText() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    MappedText(const MappedText&) = delete;
    MappedText& operator=(const MappedText&) = delete;

    const char* c_str() const { return data_; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Reads the answer and hands it to the page, if the document that asked is still there.
Outcome deliver(WebKitWebPage* page, WebKitUserMessage* message) {
    auto* context = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(page), kContextKey));
    const auto* document = static_cast<const guint64*>(g_object_get_data(G_OBJECT(page), kDocumentKey));
    GVariant* params = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!context || !document || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ut)")) || !fds ||
        g_unix_fd_list_get_length(fds) != 1)
        return kNotDelivered;
    guint32 token = 0;
    guint64 asker = 0;
    g_variant_get(params, "(ut)", &token, &asker);
    if (asker != *document) return kPageGone;
    const int fd = g_unix_fd_list_get(fds, 0, nullptr);
    if (fd < 0) return kNotDelivered;
    const MappedText text(fd);
    ::close(fd);
    if (!text.c_str()) return kNotDelivered;

    JSCValue* target = jsc_context_get_value(context, "__pelvorDeliver");
    bool done = false;
    if (jsc_value_is_function(target)) {
        JSCValue* value = jsc_value_new_from_json(context, text.c_str());
        if (value && !jsc_context_get_exception(context) && jsc_value_is_object(value)) {
            JSCValue* result =
                jsc_value_function_call(target, G_TYPE_UINT, token, JSC_TYPE_VALUE, value, G_TYPE_NONE);
            done = !jsc_context_get_exception(context);
            if (result) g_object_unref(result);
        }
        if (value) g_object_unref(value);
        jsc_context_clear_exception(context);
    }
    g_object_unref(target);
    return done ? kDelivered : kNotDelivered;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kAnswerMessage) != 0) return FALSE;
    const Outcome outcome = deliver(page, message);
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(kAnswerMessage, g_variant_new("(y)", outcome)));
    return TRUE;
}

// Each new document of the main frame: the page's script context, kept for the answers to come,
// and a number of its own that no earlier document had, not even one of a page process that has
// ended (whose numbers this process never saw): random, and exact as a script's number.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_object_set_data_full(G_OBJECT(page), kContextKey, context, g_object_unref);
    auto* document = g_new(guint64, 1);
    do *document = ((guint64{g_random_int()} << 21) ^ g_random_int()) & ((guint64{1} << 53) - 1);
    while (*document == 0);
    g_object_set_data_full(G_OBJECT(page), kDocumentKey, document, g_free);
    JSCValue* number = jsc_value_new_number(context, static_cast<double>(*document));
    jsc_context_set_value(context, "__pelvorDocument", number);
    g_object_unref(number);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
