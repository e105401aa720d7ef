#pragma once
// A JSON document kept by value in a class whose header sees only the JSON
// library's forward declarations, so that including that header does not compile
// the library. It starts as an empty object, as the records that keep one expect.
#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace types {

class StoredJSON {
public:
    StoredJSON();
    StoredJSON(nlohmann::json value);  // implicit: a document is assigned as it is
    StoredJSON(const StoredJSON& other);
    StoredJSON(StoredJSON&& other);
    StoredJSON& operator=(const StoredJSON& other);
    StoredJSON& operator=(StoredJSON&& other);
    ~StoredJSON();

    nlohmann::json& operator*() { return *value_; }
    const nlohmann::json& operator*() const { return *value_; }
    nlohmann::json* operator->() { return value_.get(); }
    const nlohmann::json* operator->() const { return value_.get(); }

private:
    // Never null: a moved-from holder keeps a document of its own.
    std::unique_ptr<nlohmann::json> value_;
};

}  // namespace types
