/*
 * Defines the holder's special members here, where the complete JSON type is known; copies
 * duplicate the document, not the pointer.
 */
#include "sdk/common/json/stored_json.h"

#include <nlohmann/json.hpp>

namespace types {

StoredJSON::StoredJSON() : value_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}
StoredJSON::StoredJSON(nlohmann::json value) : value_(std::make_unique<nlohmann::json>(std::move(value))) {}
StoredJSON::StoredJSON(const StoredJSON& other) : value_(std::make_unique<nlohmann::json>(*other.value_)) {}
// Moves the document into a new allocation instead of taking the pointer, so other.value_ stays
// non-null.
StoredJSON::StoredJSON(StoredJSON&& other) : value_(std::make_unique<nlohmann::json>(std::move(*other.value_))) {}
StoredJSON& StoredJSON::operator=(const StoredJSON& other) {
    *value_ = *other.value_;
    return *this;
}
StoredJSON& StoredJSON::operator=(StoredJSON&& other) {
    *value_ = std::move(*other.value_);
    return *this;
}
StoredJSON::~StoredJSON() = default;

}  // namespace types
