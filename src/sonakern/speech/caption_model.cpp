// Checks of the captions model folder, made before the speech runtime sees a byte of it.
#include "sonakern/speech/caption_model.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace sonakern {

namespace {

// The name is later joined to the folder's path, so the characters allowed leave out '/', and a
// leading dot is refused, which also bars "." and "..". A name has 1 to 100 bytes.
bool plain_name(const std::string& s) {
    if (s.empty() || s.size() > 100 || s[0] == '.') return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

// A varint at p; false when it runs past the end or is longer than ten bytes.
bool varint(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p >= end) return false;
        const uint8_t b = *p++;
        // Seven bits a byte, the lowest group first: 0xAC 0x02 gives 0x2C + (2 << 7) = 300. At the
        // tenth byte the shift is 63, so only its lowest bit still counts.
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

bool read_small_file(const std::string& path, std::string& out, size_t max) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out.size() <= max;
}

}  // namespace

// Lines may come in any order, unknown keys are passed over and a repeated key overwrites the
// earlier value. `m` is filled while reading, so after a false return it may be half set.
bool parse_caption_stamp(const std::string& text, CaptionModel& m, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::istringstream in(text);
    std::string line;
    bool have_encoder = false, have_decoder = false, have_tokens = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        // A blank line yields no key, and the test for that must come first, as key[0] is read
        // next.
        if (!(words >> key) || key[0] == '#') continue;
        if (key == "format") {
            words >> m.format;
        } else if (key == "name") {
            // Reads to the end of the line, so that a name with spaces in it stays whole.
            std::getline(words >> std::ws, m.name);
            if (m.name.size() > 100) m.name.resize(100);
        } else if (key == "encoder" || key == "decoder" || key == "tokens") {
            std::string rest;
            std::getline(words, rest);
            CaptionModel::File& f = key == "encoder" ? m.encoder : key == "decoder" ? m.decoder : m.tokens;
            if (!parse_model_file(rest, f)) return fail("its " + key + " line is damaged");
            (key == "encoder" ? have_encoder : key == "decoder" ? have_decoder : have_tokens) = true;
        }
    }
    // Tested only after the loop, since the format line need not come first.
    if (m.format != "whisper") return fail("it is not a model this driver knows");
    if (!have_encoder || !have_decoder || !have_tokens) return fail("it does not name all its files");
    return true;
}

// Walks the top-level fields only: a nested message is stepped over by its length, and its
// contents are not looked at.
bool well_formed_onnx(const uint8_t* p, size_t size) {
    const uint8_t* end = p + size;
    bool graph = false;
    if (size == 0) return false;
    while (p < end) {
        uint64_t key;
        // The low three bits of a key are the wire type, the rest the field number, which is never
        // 0 in a valid message. 0x3A is field 7 of type 2, the graph.
        if (!varint(p, end, key) || key >> 3 == 0) return false;
        switch (key & 7) {
        case 0: {
            uint64_t v;
            if (!varint(p, end, v)) return false;
            break;
        }
        case 1:
            if (end - p < 8) return false;
            p += 8;
            break;
        case 2: {
            uint64_t n;
            // The length is compared with the bytes left before `p` moves; a huge `n` added to the
            // pointer first could overflow and slip past a check against `end`.
            if (!varint(p, end, n) || n > uint64_t(end - p)) return false;
            if (key >> 3 == 7) graph = true;  // ModelProto.graph
            p += n;
            break;
        }
        case 5:
            if (end - p < 4) return false;
            p += 4;
            break;
        // Group markers (3 and 4) and the undefined types 6 and 7 end the check.
        default: return false;
        }
    }
    return graph;
}

bool well_formed_tokens(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    size_t lines = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // Splits at the last space, so a token may hold spaces itself: "a b 12" is token "a b",
        // number 12. A carriage return at the line's end fails the digit test below.
        const size_t sp = line.rfind(' ');
        if (sp == std::string::npos || sp == 0 || sp + 1 >= line.size()) return false;
        for (size_t i = sp + 1; i < line.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
        ++lines;
    }
    return lines > 0;
}

bool parse_model_file(const std::string& rest, CaptionModel::File& f) {
    std::istringstream words(rest);
    std::string file;
    long long size = -1;
    // The size is read as signed, so that "-5" is refused here instead of wrapping to a huge
    // number. Words after the size are ignored, and `f` is left untouched on failure.
    if (!(words >> file >> size) || !plain_name(file) || size <= 0 || uint64_t(size) > CAPTION_MODEL_FILE_MAX)
        return false;
    f.name = file;
    f.size = uint64_t(size);
    return true;
}

// Expects a `file` filled by parse_model_file, whose limits keep the name plain and the size above
// zero (mmap refuses a length of 0). `path` is set only when every check has passed.
bool check_model_file(const std::string& folder, CaptionModel::File& file, bool tokens, std::string* why) {
    // Named in the folder, a regular file of the size set-up wrote, well formed.
    const std::string& name = file.name;
    const uint64_t size = file.size;
    const std::string path = folder + "/" + name;
    // O_NOFOLLOW makes the open fail when the name itself is a symbolic link, which is then
    // reported like a missing file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (why) *why = "has no " + name;
        return false;
    }
    struct stat fs{};
    // Asks the open descriptor, not the path, so the size and type belong to the very file whose
    // bytes are read below.
    if (::fstat(fd, &fs) != 0 || !S_ISREG(fs.st_mode) || uint64_t(fs.st_size) != size) {
        ::close(fd);
        if (why) *why = "has a damaged " + name + " (not the size set-up wrote)";
        return false;
    }
    bool ok = true;
    if (tokens) {
        std::string text(size, '\0');
        ok = ::pread(fd, text.data(), size, 0) == ssize_t(size) && well_formed_tokens(text);
    } else {
        // Mapped instead of read, because a model may be up to 2 GB and the walk touches little
        // more than the field headers.
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ok = map != MAP_FAILED && well_formed_onnx(static_cast<const uint8_t*>(map), size);
        if (map != MAP_FAILED) ::munmap(map, size);
    }
    ::close(fd);
    if (!ok) {
        if (why) *why = "has a damaged " + name;
        return false;
    }
    file.path = path;
    return true;
}

bool read_model_stamp(const std::string& folder, std::string& text, std::string* why) {
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why) *why = "is not there";
        return false;
    }
    // Set-up writes the stamp last, so a folder without one was not finished. A stamp over 4096
    // bytes gets the same message.
    if (!read_small_file(folder + "/" + CAPTION_MODEL_STAMP, text, 4096)) {
        if (why) *why = "is not complete (no " + std::string(CAPTION_MODEL_STAMP) + ")";
        return false;
    }
    return true;
}

bool check_caption_model(const std::string& folder, CaptionModel& m, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "the captions model in " + folder + " " + why;
        return false;
    };
    std::string stamp, why;
    if (!read_model_stamp(folder, stamp, &why)) return fail(why);
    if (!parse_caption_stamp(stamp, m, &why)) return fail(why);
    m.folder = folder;
    // Pointers, not copies, so that each checked path lands in `m`; the address also tells which
    // file needs the tokens check. The first failure ends the loop.
    for (CaptionModel::File* file : {&m.encoder, &m.decoder, &m.tokens}) {
        if (!check_model_file(folder, *file, file == &m.tokens, &why)) return fail(why);
    }
    return true;
}

std::string caption_model_folder() {
    if (const char* set = std::getenv("ZOR_CAPTIONS_MODEL"); set && *set) return set;
    std::string cache;
    // A relative XDG_CACHE_HOME is ignored. With HOME=/home/u and the other variables unset, the
    // result is /home/u/.cache/zoravox/captions/whisper-base.en.
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') cache = x;
    else if (const char* home = std::getenv("HOME"); home && *home) cache = std::string(home) + "/.cache";
    else cache = "/tmp";
    return cache + "/zoravox/captions/" + DEFAULT_CAPTION_MODEL;
}

}  // namespace sonakern
