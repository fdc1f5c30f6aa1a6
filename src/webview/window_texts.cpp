/*
 * Maps a language tag to one of six window languages and looks up the texts the window shows when
 * it stops reloading its page. Both functions scan one fixed table whose first row is English,
 * which serves as the fallback. window_language only ever returns one of the table's own codes.
 * stopped_texts compares codes exactly, so it expects a code that came from window_language.
 */
#include "webview/window_texts.hpp"

#include <array>
#include <string>
#include <utility>

namespace pelvor::webview {
namespace {

// The French texts set a narrow no-break space (U+202F) before a colon, as the page's do. The
// words are the page's own: its German says "abgestürzt" of the window, its Chinese "你".
constexpr std::array<std::pair<std::string_view, StoppedTexts>, 6> kTexts{{
    {"en",
     {"The window stopped",
      "Its page keeps stopping, or stopped while it was loading, so Pelvor no longer reloads it by itself. "
      "Your scan and your choices are still here.",
      "Its page keeps stopping, or stopped while it was loading, so Pelvor no longer reloads it by itself.",
      "Its page stopped while it was loading, so Pelvor does not load it again by itself.", "Try again"}},
    {"fr",
     {"La fenêtre s'est arrêtée",
      "Sa page s'arrête sans cesse, ou s'est arrêtée pendant son chargement\u202f: Pelvor ne la recharge "
      "donc "
      "plus de lui-même. Votre analyse et vos choix sont toujours là.",
      "Sa page s'arrête sans cesse, ou s'est arrêtée pendant son chargement\u202f: Pelvor ne la recharge "
      "donc plus de lui-même.",
      "Sa page s'est arrêtée pendant son chargement\u202f: Pelvor ne la recharge donc pas de lui-même.",
      "Réessayer"}},
    {"es",
     {"La ventana se detuvo",
      "Su página se detiene una y otra vez, o se detuvo mientras cargaba, así que Pelvor ya no la vuelve a "
      "cargar por sí solo. Tu análisis y tus elecciones siguen aquí.",
      "Su página se detiene una y otra vez, o se detuvo mientras cargaba, así que Pelvor ya no la vuelve a "
      "cargar por sí solo.",
      "Su página se detuvo mientras cargaba, así que Pelvor no la vuelve a cargar por sí solo.",
      "Volver a intentarlo"}},
    {"de",
     {"Das Fenster ist abgestürzt",
      "Seine Seite stürzt immer wieder ab oder ist beim Laden abgestürzt, daher lädt Pelvor sie nicht mehr "
      "von selbst neu. Dein Scan und deine Auswahl sind noch da.",
      "Seine Seite stürzt immer wieder ab oder ist beim Laden abgestürzt, daher lädt Pelvor sie nicht mehr "
      "von selbst neu.",
      "Seine Seite ist beim Laden abgestürzt, daher lädt Pelvor sie nicht von selbst neu.",
      "Erneut versuchen"}},
    {"ja",
     {"ウィンドウが停止しました",
      "ページの停止が繰り返されたか、読み込み中に停止したため、Pelvor は自動での再読み込みをやめました。"
      "スキャン結果と選択内容はそのまま残っています。",
      "ページの停止が繰り返されたか、読み込み中に停止したため、Pelvor は自動での再読み込みをやめました。",
      "ページが読み込み中に停止したため、Pelvor は自動で再読み込みしません。", "再試行"}},
    {"zh",
     {"窗口已停止",
      "页面反复停止，或在加载时停止，因此 Pelvor 不再自动重新加载。你的扫描结果和选择仍然保留。",
      "页面反复停止，或在加载时停止，因此 Pelvor 不再自动重新加载。",
      "页面在加载时停止，因此 Pelvor 不会自动重新加载。", "重试"}},
}};

}  // namespace

// Takes the leading run of ASCII letters, lowercased, and matches it against the table's codes.
// For example, "de_DE.UTF-8" gives "de", "ZH" gives "zh", and "pt-BR" gives "pt", which is not in
// the table and so yields "en". The returned view points at the table's literal, not at the local
// string.
std::string_view window_language(std::string_view tag) {
    std::string part;
    for (char c : tag) {
        const bool upper = c >= 'A' && c <= 'Z';
        // The first character that is not a letter ends the language part, whether it is '-', '_',
        // '.' or anything else; an empty tag leaves part empty.
        if (!upper && (c < 'a' || c > 'z')) break;
        part += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const auto& [code, texts] : kTexts)
        if (part == code) return code;
    // Any unmatched part falls back to English, including an empty one and a locale name such as
    // "C".
    return "en";
}

// Matching is exact and case-sensitive, so "FR" is not treated as "fr" here; an unknown code gets
// the English row at index 0.
const StoppedTexts& stopped_texts(std::string_view language) {
    for (const auto& [code, texts] : kTexts)
        if (language == code) return texts;
    return kTexts[0].second;
}

}  // namespace pelvor::webview
