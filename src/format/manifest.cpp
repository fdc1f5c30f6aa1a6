/*
 * Converts a Manifest to and from CBOR. Encoding writes fixed-size maps in a fixed key order and
 * writes absent optionals as null. Decoding runs through ManifestDecoder, which wraps one
 * CborReader and walks nested records by nesting level. The manifest map is level 1, its lists are
 * level 2, their items level 3, and so on. Each record matches keys by name and checks a
 * required-field mask. Any failure at any depth collapses to an empty ManifestDecodeError.
 */
#include "format/manifest.hpp"

#include <algorithm>
#include <string_view>

#include "format/cbor_reader.hpp"
#include "format/cbor_record.hpp"
#include "format/cbor_writer.hpp"

namespace pelvor::format {

namespace {

// ---- encoding ----

void optional_text(CborWriter& w, const std::optional<std::string>& v) {
    if (v)
        w.text(*v);
    else
        w.null();
}

void optional_index(CborWriter& w, const std::optional<std::uint32_t>& v) {
    if (v)
        w.unsigned_int(*v);
    else
        w.null();
}

// An empty held item is written as null, so after a round trip it comes back absent rather than as
// an empty item.
void optional_item(CborWriter& w, const std::optional<CborItem>& v) {
    if (v && !v->bytes().empty())
        w.raw(v->bytes());
    else
        w.null();
}

void write_entry(CborWriter& w, const Entry& e) {
    // Twelve pairs, one per Entry field. The count must change whenever a key is added or removed
    // below.
    w.map(12);
    w.text("root");
    w.unsigned_int(e.root);
    w.text("path");
    w.text(e.path);
    w.text("size");
    w.unsigned_int(e.size);
    w.text("sha");
    optional_text(w, e.sha);
    w.text("phash");
    optional_text(w, e.phash);
    w.text("taken");
    // taken is always written, because the decoder requires it.
    w.signed_int(e.taken);
    w.text("blur");
    if (e.blur)
        w.float64(*e.blur);
    else
        w.null();
    w.text("bad_shot");
    optional_item(w, e.bad_shot);
    w.text("extra");
    optional_item(w, e.extra);
    w.text("kept");
    w.boolean(e.kept);
    w.text("thumbnail");
    optional_index(w, e.thumbnail);
    w.text("original");
    optional_index(w, e.original);
}

void write_group(CborWriter& w, const Group& g) {
    w.map(3);
    w.text("members");
    // Members are always written as an array, although the decoder also accepts a byte string.
    w.array(g.members.size());
    for (auto m : g.members) w.unsigned_int(m);
    w.text("suggested");
    w.unsigned_int(g.suggested);
    w.text("kind");
    w.text(g.kind);
}

// ---- decoding ----

class ManifestDecoder {
public:
    explicit ManifestDecoder(std::span<const std::uint8_t> bytes) : r_(bytes) {}

    // Mask 0x3F makes all six top-level fields required. Lists sit at level 2 and their items at
    // level 3.
    bool manifest(Manifest& m) {
        return record(
            1,
            [&](std::span<const std::uint8_t> key, Seen& seen) {
                if (key_is(key, "name")) return field(seen, 0, r_.text(m.name));
                if (key_is(key, "created")) return field(seen, 1, r_.signed_int(m.created));
                if (key_is(key, "settings")) return field(seen, 2, settings(2, m.settings));
                if (key_is(key, "roots"))
                    return field(seen, 3, list(2, false, [&](int) {
                                     // Each element is appended first and then read in place. A
                                     // failed read fails the whole decode, so a half-filled
                                     // element never reaches the caller.
                                     m.roots.emplace_back();
                                     return r_.text(m.roots.back());
                                 }));
                if (key_is(key, "entries"))
                    return field(seen, 4, list(2, false, [&](int level) {
                                     m.entries.emplace_back();
                                     return entry(level, m.entries.back());
                                 }));
                if (key_is(key, "groups"))
                    return field(seen, 5, list(2, false, [&](int level) {
                                     m.groups.emplace_back();
                                     return group(level, m.groups.back());
                                 }));
                return FieldRead::Unknown;
            },
            0x3F);
    }

private:
    // Every record reads from the same reader, so fields are consumed strictly in stream order.
    template <class F>
    bool record(int level, F&& on_key, std::uint32_t required) {
        return read_record(r_, level, std::forward<F>(on_key), required);
    }

    // An array at `level`, or a byte string read as the list of its bytes. Lists whose items
    // are not integers take only an empty byte string.
    template <class F>
    bool list(int level, bool integers, F&& item, std::vector<std::uint32_t>* bytes_into = nullptr) {
        // Byte-string form: chunks are visited in turn and empty ones are skipped. For member
        // lists each byte becomes one index, so the bytes 03 07 give members 3 and 7, and only
        // values up to 255 fit this way. For any other list, a non-empty byte string fails.
        if (r_.next_is_bytes()) {
            bool empty = true;
            const bool ok = r_.byte_chunks([&](std::span<const std::uint8_t> chunk) {
                if (chunk.empty()) return;
                empty = false;
                if (integers && bytes_into) bytes_into->insert(bytes_into->end(), chunk.begin(), chunk.end());
            });
            return ok && (integers || empty);
        }
        CborReader::Container array;
        // Otherwise the array's items are read one at a time at the next level. The first failing
        // item ends the decode.
        if (!r_.enter_array(level, array)) return false;
        while (r_.next(array))
            if (!item(level + 1)) return false;
        return true;
    }

    // All three settings are required, as mask 0x7 sets bits 0 to 2.
    bool settings(int level, ManifestSettings& s) {
        return record(
            level,
            [&](std::span<const std::uint8_t> key, Seen& seen) {
                if (key_is(key, "similarity_threshold"))
                    return field(seen, 0, r_.unsigned_32(s.similarity_threshold));
                if (key_is(key, "blur_threshold")) return field(seen, 1, r_.float64(s.blur_threshold));
                if (key_is(key, "face_threshold")) return field(seen, 2, r_.float64(s.face_threshold));
                return FieldRead::Unknown;
            },
            0x7);
    }

    template <class T, class F>
    bool optional(std::optional<T>& out, bool integer, F&& read) {
        // Null or undefined clears the optional. Anything else engages it and reads the value in
        // place.
        if (r_.null_or_undefined(true, integer)) {
            out.reset();
            return true;
        }
        out.emplace();
        return read(*out);
    }

    // Blob index fields, read as a 32-bit unsigned value or null.
    bool index(std::optional<std::uint32_t>& out) {
        return optional(out, true, [&](std::uint32_t& v) { return r_.unsigned_32(v); });
    }

    // "bad_shot" and "extra": any item, tags included, kept as its own bytes.
    bool held(int level, std::optional<CborItem>& out) {
        // Only the initial byte is peeked. 0xF6 and 0xF7 are the CBOR initial bytes for null and
        // undefined, and either one means the item is absent.
        std::uint8_t b = 0;
        if (!r_.peek_initial(b)) return false;
        if (b == 0xF6 || b == 0xF7) {
            r_.consume_initial();
            out.reset();
            return true;
        }
        // Otherwise the whole item, tags included, is skipped, and the bytes it spanned are kept
        // as they are so encoding can write them back with raw.
        const std::size_t start = r_.position();
        if (!r_.skip(level, true)) return false;
        out = CborItem::trusted(r_.consumed_since(start));
        return true;
    }

    // Mask 0x27 sets only bits 0, 1, 2 and 5. Fields left out keep their Entry defaults: kept
    // stays false and the optionals stay empty.
    bool entry(int level, Entry& e) {
        // Held items are skipped one level below the entry map.
        const int inner = level + 1;
        return record(
            level,
            [&](std::span<const std::uint8_t> key, Seen& seen) {
                if (key_is(key, "root")) return field(seen, 0, r_.unsigned_32(e.root));
                if (key_is(key, "path")) return field(seen, 1, r_.text(e.path));
                if (key_is(key, "size")) return field(seen, 2, r_.unsigned_int(UINT64_MAX, e.size));
                if (key_is(key, "sha"))
                    return field(seen, 3, optional(e.sha, false, [&](std::string& s) { return r_.text(s); }));
                if (key_is(key, "phash"))
                    return field(seen, 4,
                                 optional(e.phash, false, [&](std::string& s) { return r_.text(s); }));
                if (key_is(key, "taken")) return field(seen, 5, r_.signed_int(e.taken));
                if (key_is(key, "blur"))
                    return field(seen, 6, optional(e.blur, false, [&](double& d) { return r_.float64(d); }));
                if (key_is(key, "bad_shot")) return field(seen, 7, held(inner, e.bad_shot));
                if (key_is(key, "extra")) return field(seen, 8, held(inner, e.extra));
                if (key_is(key, "kept")) return field(seen, 9, r_.boolean(e.kept));
                if (key_is(key, "thumbnail")) return field(seen, 10, index(e.thumbnail));
                if (key_is(key, "original")) return field(seen, 11, index(e.original));
                return FieldRead::Unknown;
            },
            0x27);  // root, path, size, taken
    }

    // All three fields are required. Members from an array go through the lambda, while members
    // from a byte string are appended directly through the pointer passed last.
    bool group(int level, Group& g) {
        return record(
            level,
            [&](std::span<const std::uint8_t> key, Seen& seen) {
                if (key_is(key, "members"))
                    return field(seen, 0,
                                 list(
                                     level + 1, true,
                                     [&](int) {
                                         std::uint32_t member = 0;
                                         const bool ok = r_.unsigned_32(member);
                                         // The value is pushed even when the read fails. The false
                                         // result then ends the decode, so the extra member is
                                         // never used.
                                         g.members.push_back(member);
                                         return ok;
                                     },
                                     &g.members));
                if (key_is(key, "suggested")) return field(seen, 1, r_.unsigned_32(g.suggested));
                if (key_is(key, "kind")) return field(seen, 2, r_.text(g.kind));
                return FieldRead::Unknown;
            },
            0x7);
    }

    // The single reader shared by every decoding method. Its position is the decoder's only state.
    CborReader r_;
};

}  // namespace

// A top-level map of six pairs in the same key order as the decoder's field indices. Settings are
// written inline as a map of three pairs.
std::vector<std::uint8_t> encode_manifest(const Manifest& m) {
    std::vector<std::uint8_t> out;
    CborWriter w(out);
    w.map(6);
    w.text("name");
    w.text(m.name);
    w.text("created");
    w.signed_int(m.created);
    w.text("settings");
    w.map(3);
    w.text("similarity_threshold");
    w.unsigned_int(m.settings.similarity_threshold);
    w.text("blur_threshold");
    w.float64(m.settings.blur_threshold);
    w.text("face_threshold");
    w.float64(m.settings.face_threshold);
    w.text("roots");
    w.array(m.roots.size());
    for (const auto& root : m.roots) w.text(root);
    w.text("entries");
    w.array(m.entries.size());
    for (const auto& e : m.entries) write_entry(w, e);
    w.text("groups");
    w.array(m.groups.size());
    for (const auto& g : m.groups) write_group(w, g);
    return out;
}

// Decoding starts at the first byte. On any failure the partly filled manifest is dropped.
std::expected<Manifest, ManifestDecodeError> decode_manifest(std::span<const std::uint8_t> bytes) {
    Manifest m;
    ManifestDecoder d(bytes);
    if (!d.manifest(m)) return std::unexpected(ManifestDecodeError{});
    return m;
}

}  // namespace pelvor::format
