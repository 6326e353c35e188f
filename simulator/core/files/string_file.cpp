/*
 * Reads the string file through the keyed-file reader. stringFormat binds each key to a lambda
 * that copies the key's text lines into the caller's StringData or into a fresh MenuCaptions. Both
 * read functions then return that MenuCaptions by value.
 */
#include "simulator/core/files/string_file.h"

#include "simulator/core/files/keyed_file.h"

namespace rv {

namespace {

// The format's lambdas capture d and menu by reference, so it must be used before either goes out
// of scope. Both callers below build it and read with it in one statement. A key the text lacks
// leaves its field as it was.
KeyedFileFormat stringFormat(StringData& d, MenuCaptions& menu) {
    auto text = [](const char* key, std::string& into) {
        return KeySpec{key, std::nullopt, [&into](KeyedReader& r) { into = r.nextText(); }};
    };
    // Same as text except for the target type. A caption absent from the file stays an empty
    // optional rather than an empty string.
    auto caption = [](const char* key, std::optional<std::string>& into) {
        return KeySpec{key, std::nullopt, [&into](KeyedReader& r) { into = r.nextText(); }};
    };
    return {DataFileKind::String, "", {
        text("[Path]", d.Path),
        text("[Forward]", d.Forward),
        text("[Neutral]", d.Neutral),
        text("[Reverse]", d.Reverse),
        text("[Stop]", d.Stop),
        text("[Pass]", d.Pass),
        text("[Stop2]", d.Stop2),
        text("[Neut]", d.Neut),
        text("[Neut2]", d.Neut2),
        text("[Apply]", d.Apply),
        text("[Maintain]", d.Maintain),
        text("[Hold]", d.Hold),
        text("[Hold2]", d.Hold2),
        text("[EB]", d.EB),
        caption("[Start]", menu.start1),
        caption("[Move]", menu.GoTo1),
        {"[Display]", std::nullopt, [&menu](KeyedReader& r) {
             // [Display] takes three successive text lines, in this order.
             menu.Show1 = r.nextText();
             menu.menu_d1 = r.nextText();
             menu.menu_d2 = r.nextText();
         }},
        caption("[Control]", menu.Controller1),
    }};
}

}  // namespace

MenuCaptions readStringFile(const std::filesystem::path& file, StringData& data) {
    MenuCaptions menu;
    // menu starts default-constructed on each call, so captions are never carried over from an
    // earlier read.
    readKeyedFile(file, stringFormat(data, menu));
    return menu;
}

MenuCaptions readStringBytes(std::string bytes, StringData& data) {
    MenuCaptions menu;
    readKeyedBytes(std::move(bytes), stringFormat(data, menu));
    return menu;
}

}  // namespace rv
