/*
 * Loads and saves one configuration file that other processes may be rewriting at the same moment.
 * Reads pass through readSettled, which waits out a file caught empty, and then decodeSettled,
 * which retries text cut short; both give up after a bounded time. Saves encode the record first
 * and then replace the file, either directly or through space that PrepareSave set aside earlier.
 * JSONMap is a record that can be passed to these calls.
 */
#include "sdk/skyloom/configuration/persistor.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include <nlohmann/json.hpp>

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/json/json_reader.h"
#include "sdk/common/json/json_writer.h"

namespace configuration {

namespace {
// Puts the path into the message but keeps the error's kind, which decodeSettled needs to
// recognise a decode failure.
types::Status decodeInto(DataInterface& data, std::string_view bytes, const std::string& path) {
    auto st = data.Unmarshal(bytes);
    if (!st) return types::Fail("decode " + path + ": " + st.error().message, st.error().kind);
    return {};
}

bool changedLately(const std::string& path) {
    auto info = file_helpers::StatFile(path);
    // A file modified at second 100 counts up to second 102. A modification time ahead of the
    // clock gives a negative difference and counts too; a file that can't be examined does not.
    return info && std::time(nullptr) - info->modified <= 2;
}

// The host rewrites its files in place (truncate, then write): a reader can catch one
// empty or cut short. An empty file that was just changed is read again for up to
// half a second (the writer may be descheduled between its truncate and its write).
types::Result<std::string> readSettled(const std::string& path) {
    auto bytes = file_helpers::ReadFile(path);
    auto waited = std::chrono::milliseconds(0);
    auto pause = std::chrono::milliseconds(1);
    // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms, so the last one starts at 463 and ends the
    // wait at 513 ms. Only requested sleep is counted, not the time spent reading. A read error
    // also ends the loop and is returned.
    while (bytes && bytes->empty() && waited < std::chrono::milliseconds(500) && changedLately(path)) {
        std::this_thread::sleep_for(pause);
        waited += pause;
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
        bytes = file_helpers::ReadFile(path);
    }
    return bytes;
}

// Decodes the file's bytes. Contents that are not JSON at all may be a write caught
// half done: they are read again a few times, briefly. Only a failed decode pays
// for that check, so a good file is parsed once.
types::Status decodeSettled(DataInterface& data, const std::string& path, std::string bytes) {
    for (int attempt = 0;; ++attempt) {
        auto st = decodeInto(data, bytes, path);
        // At most four decodes, with pauses of 1, 2 and 4 ms between them. Well-formed JSON with a
        // wrong value type returns at once, since reading it again would not help.
        if (st || !st.error().Is(kDecodeError) || attempt == 3 || nlohmann::json::accept(bytes)) return st;
        std::this_thread::sleep_for(std::chrono::milliseconds(1 << attempt));
        auto again = readSettled(path);
        // With nothing new to decode, the earlier decode error is the more useful answer.
        if (!again || again->empty()) return st;
        bytes = std::move(*again);
    }
}
}  // namespace

bool DiskPersistor::Exists() { return file_helpers::FileExists(filePath_); }

types::Status DiskPersistor::Load(DataInterface& data) {
    if (auto dir = file_helpers::MkdirAll(file_helpers::Dir(filePath_), 0700); !dir) return dir;
    auto bytes = readSettled(filePath_);
    if (!bytes && bytes.error().Is(file_helpers::kNotExist)) {
        auto bytesOut = data.Marshal();
        if (!bytesOut) return std::unexpected(bytesOut.error());
        // createOnly makes the creation lose to a file that appeared after the read above, so
        // another process's settings are not overwritten with defaults.
        auto created = file_helpers::WriteFileAtomic(filePath_, *bytesOut, {.newMode = 0600, .createOnly = true, .calls = calls_});
        if (created || !created.error().Is(file_helpers::kExists)) return created;
        bytes = readSettled(filePath_);  // another process created it meanwhile
    }
    if (!bytes) return std::unexpected(bytes.error());
    // Leaves the record's defaults in place. Read has no such step and hands empty bytes to the
    // decoder.
    if (bytes->empty()) return {};
    return decodeSettled(data, filePath_, std::move(*bytes));
}

types::Status DiskPersistor::Read(DataInterface& data) {
    auto bytes = readSettled(filePath_);
    if (!bytes) return std::unexpected(bytes.error());
    return decodeSettled(data, filePath_, std::move(*bytes));
}

types::Status DiskPersistor::Save(const DataInterface& data) {
    // Encoding comes before any disk work, so a record that fails to encode leaves the file and a
    // prepared save untouched.
    auto bytes = data.Marshal();
    if (!bytes) return std::unexpected(bytes.error());
    if (auto dir = file_helpers::MkdirAll(file_helpers::Dir(filePath_), 0700); !dir) return dir;
    if (prepared_) {
        // Taken out and cleared before the commit: a prepared save serves one Save, even a failed
        // one, and the next goes through WriteFileAtomic.
        file_helpers::PreparedSave save = std::move(*prepared_);
        prepared_.reset();
        return save.Commit(*bytes);
    }
    return file_helpers::WriteFileAtomic(filePath_, *bytes, saveOptions());
}

types::Status DiskPersistor::PrepareSave(std::size_t extra) {
    prepared_.reset();
    if (auto dir = file_helpers::MkdirAll(file_helpers::Dir(filePath_), 0700); !dir) return dir;
    auto info = file_helpers::StatFile(filePath_);
    // A missing file counts as 0 bytes. With 4000 bytes on disk and an extra of 1000, room for
    // 5000 is asked for.
    const std::size_t size = info ? static_cast<std::size_t>(info->size) : 0;
    auto save = file_helpers::PreparedSave::Prepare(filePath_, saveOptions(), size + extra);
    if (!save) return std::unexpected(save.error());
    prepared_.emplace(std::move(*save));
    return {};
}

std::optional<file_helpers::FileLock> DiskPersistor::Lock() {
    const std::string base = file_helpers::Base(filePath_);
    // For config.json the lock is .config.json.lock beside it. A separate file stays the same
    // while saves replace the configuration file.
    return file_helpers::FileLock::Acquire(file_helpers::Join(file_helpers::Dir(filePath_), "." + base + ".lock"),
                                           std::chrono::seconds(30));
}

std::unique_ptr<Persistor> NewDiskPersistor(std::string filePath, file_helpers::SaveCalls* calls) {
    return std::make_unique<DiskPersistor>(std::move(filePath), calls);
}

types::Result<std::string> JSONMap::Marshal() const { return types::WriteJSON(*map, types::JSONStyle{"  "}); }

types::Status JSONMap::Unmarshal(std::string_view bytes) {
    auto parsed = types::ParseJSON<nlohmann::json>(bytes);
    if (!parsed) return types::Fail(parsed.error().message, std::string(kDecodeError));
    if (!parsed->is_object()) return types::Fail("the file does not hold a JSON object", std::string(kDecodeError));
    if (!map->is_object()) map = nlohmann::json::object();
    // The merge is shallow: a map of {"a": {"x": 1}} and a file of {"a": {"y": 2}} give {"a":
    // {"y": 2}}. Both checks above come first, so a refused file changes nothing in the map.
    for (auto& [k, v] : parsed->items()) (*map)[k] = std::move(v);
    return {};
}

}  // namespace configuration
