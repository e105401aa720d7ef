#pragma once
// Loading and saving one configuration file.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/types/error.h"
#include "sdk/common/json/stored_json.h"

namespace configuration {

// Kind of the error a record's Unmarshal returns when the bytes do not decode
// (malformed JSON, a value of the wrong type). Such a file is never rewritten from a
// record that lacks what could not be read.
inline constexpr std::string_view kDecodeError = "config.decode";

// A record that turns itself into bytes and fills itself from bytes.
class DataInterface {
public:
    virtual ~DataInterface() = default;
    virtual types::Result<std::string> Marshal() const = 0;
    virtual types::Status Unmarshal(std::string_view bytes) = 0;
};

class Persistor {
public:
    virtual ~Persistor() = default;
    virtual bool Exists() = 0;
    // Reads the file into the record. A missing file is created from the record as it
    // is (its defaults); an existing one is never replaced here, and a zero-length one
    // reads as the defaults. Permission and other read errors are returned and leave
    // the file alone; so are decode errors (kind kDecodeError), after the record took
    // whatever did decode.
    virtual types::Status Load(DataInterface& data) = 0;
    // Reads the file as it is now, creating nothing (used just before a raw save).
    virtual types::Status Read(DataInterface& data) = 0;
    virtual types::Status Save(const DataInterface& data) = 0;
    // Makes the next Save independent of the room left on the file system: what it
    // writes is made ready now, with room for the file as it is plus `extra` bytes.
    // An error is why that Save would fail. DropPreparedSave gives up one not made.
    virtual types::Status PrepareSave(std::size_t extra) {
        (void)extra;
        return {};
    }
    virtual void DropPreparedSave() {}
    // Holds off other processes that lock the same file, from a re-read through a
    // token refresh to its save. Nothing when no lock can be had.
    virtual std::optional<file_helpers::FileLock> Lock() { return std::nullopt; }
};

class DiskPersistor : public Persistor {
public:
    // `calls`: the durable save's system calls (none: the system's own).
    explicit DiskPersistor(std::string filePath, file_helpers::SaveCalls* calls = nullptr)
        : filePath_(std::move(filePath)), calls_(calls) {}
    bool Exists() override;
    types::Status Load(DataInterface& data) override;
    types::Status Read(DataInterface& data) override;
    // Atomic replace; 0600 for a new file, an existing file loses its group and
    // other bits (these files hold tokens).
    types::Status Save(const DataInterface& data) override;
    types::Status PrepareSave(std::size_t extra) override;
    void DropPreparedSave() override { prepared_.reset(); }
    std::optional<file_helpers::FileLock> Lock() override;
    const std::string& FilePath() const { return filePath_; }

private:
    file_helpers::WriteOptions saveOptions() const { return {.newMode = 0600, .ownerOnly = true, .calls = calls_}; }

    std::string filePath_;
    file_helpers::SaveCalls* calls_;
    std::optional<file_helpers::PreparedSave> prepared_;
};

std::unique_ptr<Persistor> NewDiskPersistor(std::string filePath, file_helpers::SaveCalls* calls = nullptr);

// A JSON object as a record: a map from key to any JSON value. Marshal writes it
// indented by two spaces, keys in ascending byte order at every level; Unmarshal
// merges the file's members into the map, keeping keys the file lacks.
class JSONMap : public DataInterface {
public:
    types::StoredJSON map;  // an object
    types::Result<std::string> Marshal() const override;
    types::Status Unmarshal(std::string_view bytes) override;
};

}  // namespace configuration
