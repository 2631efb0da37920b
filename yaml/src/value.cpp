/*
 * Implements the value tree's out-of-line parts: sign-and-magnitude integer conversions, the
 * insertion-ordered Mapping, and the boxed Tagged value. Mapping keeps entries in a vector and,
 * once it holds more than kIndexThreshold entries, a hash index from string keys to vector
 * positions; every insert, erase and copy keeps that index in step with the vector. Non-string
 * keys are never indexed and are found by a linear scan comparing whole values.
 */
#include "yaml/src/value.h"

#include <limits>

namespace krondo::yaml {

namespace {
// Below this size a linear scan beats hashing and saves the index's memory.
constexpr std::size_t kIndexThreshold = 8;
}  // namespace

// ----- Integer -----

Integer Integer::negative(std::uint64_t magnitude) {
  constexpr std::uint64_t kMaxNegativeMagnitude = std::uint64_t{1} << 63;
  Integer result(std::uint64_t{0});
  // No negative 64-bit value lies below -2^63, so larger magnitudes are clamped to 2^63.
  result.magnitude_ = magnitude > kMaxNegativeMagnitude ? kMaxNegativeMagnitude : magnitude;
  // A zero magnitude stays non-negative, so negative(0) equals Integer(0) under the defaulted ==.
  result.negative_ = result.magnitude_ != 0;
  return result;
}

std::optional<std::int64_t> Integer::to_i64() const {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative_) {
    if (magnitude_ > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude_);
  }
  // Negative values may reach magnitude 2^63; ~m + 1 is the two's complement, so magnitude 1 gives
  // all ones, i.e. -1, and 2^63 gives INT64_MIN.
  if (magnitude_ > kMax + 1) return std::nullopt;
  return static_cast<std::int64_t>(~magnitude_ + 1);
}

std::optional<std::uint64_t> Integer::to_u64() const {
  if (negative_) return std::nullopt;
  return magnitude_;
}

std::string Integer::to_string() const {
  return negative_ ? "-" + std::to_string(magnitude_) : std::to_string(magnitude_);
}

// ----- Mapping -----

Mapping::Mapping() = default;
Mapping::Mapping(Mapping&&) noexcept = default;
Mapping& Mapping::operator=(Mapping&&) noexcept = default;
Mapping::~Mapping() = default;

// The index is cloned rather than rebuilt; its positions stay valid because the entries are copied
// in the same order.
Mapping::Mapping(const Mapping& other)
    : entries_(other.entries_),
      index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Mapping& Mapping::operator=(const Mapping& other) {
  if (this != &other) {
    // Copying first and then move-assigning leaves *this unchanged if the copy throws.
    Mapping copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::size_t Mapping::size() const {
  return entries_.size();
}
bool Mapping::empty() const {
  return entries_.empty();
}
void Mapping::reserve(std::size_t capacity) {
  entries_.reserve(capacity);
}

Mapping::iterator Mapping::begin() {
  return entries_.begin();
}
Mapping::iterator Mapping::end() {
  return entries_.end();
}
Mapping::const_iterator Mapping::begin() const {
  return entries_.begin();
}
Mapping::const_iterator Mapping::end() const {
  return entries_.end();
}

std::optional<std::size_t> Mapping::position_of(std::string_view key) const {
  // Without an index the scan skips non-string keys, so an integer key 1 never matches the text
  // "1".
  if (index_) {
    auto found = index_->find(key);
    if (found == index_->end()) return std::nullopt;
    return found->second;
  }
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    const std::string* text = entries_[position].key_.as_string();
    if (text != nullptr && *text == key) return position;
  }
  return std::nullopt;
}

std::optional<std::size_t> Mapping::position_of(const Value& key) const {
  // String keys take the indexed path; other keys are compared as whole values, marks ignored.
  if (const std::string* text = key.as_string()) return position_of(std::string_view(*text));
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    if (entries_[position].key_ == key) return position;
  }
  return std::nullopt;
}

const Value* Mapping::find(std::string_view key) const {
  auto position = position_of(key);
  return position ? &entries_[*position].value_ : nullptr;
}

Value* Mapping::find(std::string_view key) {
  auto position = position_of(key);
  return position ? &entries_[*position].value_ : nullptr;
}

const Value* Mapping::find_key(const Value& key) const {
  auto position = position_of(key);
  return position ? &entries_[*position].value_ : nullptr;
}

Value* Mapping::find_key(const Value& key) {
  auto position = position_of(key);
  return position ? &entries_[*position].value_ : nullptr;
}

void Mapping::index_entry(std::size_t position) {
  // Once built, the index gets only the new string key; otherwise it is built in full when the
  // size first exceeds 8, on the ninth entry.
  if (index_) {
    if (const std::string* text = entries_[position].key_.as_string()) {
      index_->emplace(*text, position);
    }
  } else if (entries_.size() > kIndexThreshold) {
    rebuild_index();
  }
}

void Mapping::rebuild_index() {
  index_ = std::make_unique<Index>();
  index_->reserve(entries_.size());
  for (std::size_t position = 0; position < entries_.size(); ++position) {
    if (const std::string* text = entries_[position].key_.as_string()) {
      index_->emplace(*text, position);
    }
  }
}

Mapping::InsertResult Mapping::try_insert(Value key, Value value) {
  // The returned pointer points into the vector, so a later insert that reallocates it leaves the
  // pointer dangling.
  if (auto position = position_of(key)) return {&entries_[*position].value_, false};
  entries_.emplace_back(std::move(key), std::move(value));
  index_entry(entries_.size() - 1);
  return {&entries_.back().value_, true};
}

Value& Mapping::insert_or_assign_key(Value key, Value value) {
  // Assigning in place keeps the stored key Value, mark included, and its position.
  if (auto position = position_of(key)) {
    entries_[*position].value_ = std::move(value);
    return entries_[*position].value_;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  index_entry(entries_.size() - 1);
  return entries_.back().value_;
}

Value& Mapping::insert_or_assign(std::string_view key, Value value) {
  if (auto position = position_of(key)) {
    entries_[*position].value_ = std::move(value);
    return entries_[*position].value_;
  }
  entries_.emplace_back(Value(key), std::move(value));
  index_entry(entries_.size() - 1);
  return entries_.back().value_;
}

bool Mapping::erase(std::string_view key) {
  auto position = position_of(key);
  if (!position) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*position));
  if (index_) {
    // Falling to 8 entries or fewer discards the index, returning lookups to the linear scan.
    if (entries_.size() <= kIndexThreshold) {
      index_.reset();
    } else {
      index_->erase(index_->find(key));
      // Later entries shifted down by one, so their stored positions are decremented; erasing
      // position 1 turns a stored 5 into 4.
      for (auto& [text, at] : *index_) {
        if (at > *position) --at;
      }
    }
  }
  return true;
}

bool Mapping::erase_key(const Value& key) {
  if (const std::string* text = key.as_string()) return erase(std::string_view(*text));
  auto position = position_of(key);
  if (!position) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*position));
  // A full rebuild shifts the positions of string keys that followed the removed entry.
  if (index_) rebuild_index();
  return true;
}

bool operator==(const Mapping& left, const Mapping& right) {
  // Keys are unique in each mapping, so equal sizes plus every left key found in right with an
  // equal value proves equality regardless of order.
  if (left.size() != right.size()) return false;
  for (const MappingEntry& entry : left.entries_) {
    const Value* other = right.find_key(entry.key());
    if (other == nullptr || !(*other == entry.value())) return false;
  }
  return true;
}

// ----- Tagged -----

Tagged::Tagged(std::string tag, Value value)
    : tag_(std::move(tag)), value_(std::make_unique<Value>(std::move(value))) {}

Tagged::Tagged(const Tagged& other)
    : tag_(other.tag_), value_(std::make_unique<Value>(*other.value_)) {}

Tagged& Tagged::operator=(const Tagged& other) {
  if (this != &other) {
    tag_ = other.tag_;
    // A fresh box keeps the copy independent of the source's value.
    value_ = std::make_unique<Value>(*other.value_);
  }
  return *this;
}

Tagged::~Tagged() = default;

bool operator==(const Tagged& left, const Tagged& right) {
  return left.tag_ == right.tag_ && *left.value_ == *right.value_;
}

}  // namespace krondo::yaml
