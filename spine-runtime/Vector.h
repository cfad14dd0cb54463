#pragma once
// The runtime's list type: a std::vector under the name the runtime's API uses,
// with the two look-ups its classes need.
#include <algorithm>
#include <vector>

namespace spine {

template <typename T>
using Vector = std::vector<T>;

template <typename T>
inline bool contains(const Vector<T>& items, const T& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

template <typename T>
inline int indexOf(const Vector<T>& items, const T& item) {
    const auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

} // namespace spine
