// The parts of the files interface that are the same on every system; the system
// calls are in file_helpers_posix.cpp and file_helpers_windows.cpp.
#include "sdk/common/file_helpers/file_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sdk/common/file_helpers/file_helpers_internal.h"

namespace file_helpers {

namespace detail {

std::unexpected<types::Error> OsError(std::string_view op, const std::string& path, int err) {
    std::string text = std::strerror(err);
    // The first letter is lowered unless a second capital follows, so "No such file" becomes "no
    // such file" after the colon.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    std::string kind;
    // Other errors leave the kind empty, and callers can tell them apart by text alone.
    if (err == ENOENT) kind = kNotExist;
    if (err == EACCES || err == EPERM) kind = kPermission;
    return types::Fail(std::string(op) + " " + path + ": " + text, kind);
}

std::string TempPrefix(const std::string& base) { return "." + base + ".tmp-"; }

// For base "a.json" the prefix ".a.json.tmp-" has 12 characters, so only names of exactly 18
// match; the last six may be anything.
bool IsTemporaryOf(std::string_view name, const std::string& base) {
    const std::string prefix = TempPrefix(base);
    return name.size() == prefix.size() + kTempRandomLength && name.starts_with(prefix);
}

std::unexpected<types::Error> TooLarge(const std::string& path, std::size_t limit) {
    return types::Fail("read " + path + ": larger than " + std::to_string(limit >> 20) + " MiB",
                       std::string(kTooLarge));
}

}  // namespace detail

// The exchange leaves `other.tmp_` surely empty, which a plain move does not promise; otherwise
// the source's destructor could delete the file now owned here.
PreparedSave::PreparedSave(PreparedSave&& other) noexcept
    : target_(std::move(other.target_)),
      dir_(std::move(other.dir_)),
      tmp_(std::exchange(other.tmp_, {})),
      fd_(std::move(other.fd_)),
      options_(other.options_),
      exists_(other.exists_),
      mode_(other.mode_) {}

PreparedSave::~PreparedSave() { discard(); }

types::Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& options) {
    auto save = PreparedSave::Prepare(path, options);
    if (!save) return std::unexpected(save.error());
    return save->Commit(data);
}

// Runs of separators count as one and the root is kept: "/a//b" gives "/a", "/f" gives "/", and
// "f" gives ".".
std::string Dir(const std::string& path) {
    const std::size_t root = detail::RootLength(path);
    std::size_t sep = path.size();
    while (sep > root && !detail::IsSeparator(path[sep - 1])) --sep;
    if (sep == root) return root == 0 ? "." : path.substr(0, root);
    --sep;  // at the separator
    while (sep > root && detail::IsSeparator(path[sep - 1])) --sep;
    return path.substr(0, std::max(sep, root));
}

// A path ending in a separator has an empty last part, and the root is left out, so "/" gives "".
std::string Base(const std::string& path) {
    std::size_t start = path.size();
    while (start > 0 && !detail::IsSeparator(path[start - 1])) --start;
    return path.substr(std::max(start, detail::RootLength(path)));
}

// Separators at the joint collapse to one: "a//" and "/b" give "a/b", while "/" and "f" give "/f".
// An empty `a` returns `b` unchanged, its leading separators included.
std::string Join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    std::string out(a);
    const std::size_t root = detail::RootLength(out);
    while (out.size() > std::max<std::size_t>(root, 1) && detail::IsSeparator(out.back())) out.pop_back();
    if (!detail::IsSeparator(out.back())) out.push_back('/');
    while (!b.empty() && detail::IsSeparator(b.front())) b.remove_prefix(1);
    out.append(b);
    return out;
}

}  // namespace file_helpers
