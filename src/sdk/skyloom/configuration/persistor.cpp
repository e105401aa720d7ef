#include "sdk/skyloom/configuration/persistor.h"

#include "sdk/common/file_helpers/file_helpers.h"
#include "sdk/common/types/json_reader.h"
#include "sdk/common/types/json_writer.h"

namespace configuration {

namespace {
types::Status decodeInto(DataInterface& data, std::string_view bytes, const std::string& path) {
    auto st = data.Unmarshal(bytes);
    if (!st) return types::Fail("decode " + path + ": " + st.error().message, st.error().kind);
    return {};
}
}  // namespace

bool DiskPersistor::Exists() { return file_helpers::FileExists(filePath_); }

types::Status DiskPersistor::Load(DataInterface& data) {
    if (auto dir = file_helpers::MkdirAll(file_helpers::Dir(filePath_), 0700); !dir) return dir;
    auto bytes = file_helpers::ReadFile(filePath_);
    if (!bytes) {
        if (bytes.error().Is(file_helpers::kNotExist)) return Save(data);
        return std::unexpected(bytes.error());
    }
    if (bytes->empty()) return Save(data);
    return decodeInto(data, *bytes, filePath_);
}

types::Status DiskPersistor::Read(DataInterface& data) {
    auto bytes = file_helpers::ReadFile(filePath_);
    if (!bytes) return std::unexpected(bytes.error());
    return decodeInto(data, *bytes, filePath_);
}

types::Status DiskPersistor::Save(const DataInterface& data) {
    auto bytes = data.Marshal();
    if (!bytes) return std::unexpected(bytes.error());
    if (auto dir = file_helpers::MkdirAll(file_helpers::Dir(filePath_), 0700); !dir) return dir;
    return file_helpers::WriteFileAtomic(filePath_, *bytes, 0600);
}

std::unique_ptr<Persistor> NewDiskPersistor(std::string filePath) {
    return std::make_unique<DiskPersistor>(std::move(filePath));
}

types::Result<std::string> JSONMap::Marshal() const { return types::WriteJSON(map, types::JSONStyle{"  "}); }

types::Status JSONMap::Unmarshal(std::string_view bytes) {
    auto parsed = types::ParseJSON<nlohmann::json>(bytes);
    if (!parsed) return types::Fail(parsed.error().message, std::string(kDecodeError));
    if (!parsed->is_object()) return types::Fail("the file does not hold a JSON object", std::string(kDecodeError));
    if (!map.is_object()) map = nlohmann::json::object();
    for (auto& [k, v] : parsed->items()) map[k] = std::move(v);
    return {};
}

}  // namespace configuration
