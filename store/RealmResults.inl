#pragma once
#include <algorithm>

template <typename T>
std::vector<T> Results<T>::toVector() const
{
    std::vector<T> all = realm_->template objects<T>();
    if (filter_) std::erase_if(all, [this](const T& r) { return !filter_(r); });
    if (sort_) std::stable_sort(all.begin(), all.end(), sort_);
    return all;
}
