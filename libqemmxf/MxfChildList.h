// The ordered child list of packages and tracks: children stand in the
// order of a list of classes (timecode, picture, sound, data). A child of a
// listed class goes in front of the first child of a class later in the
// list or of no listed class, so the order holds also when a class has no
// child yet; a child of a class not listed is appended. The list owns its
// children.
#pragma once

#include <cstddef>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace QemMxf {

template <class T>
class MxfChildList {
public:
    void SetClassOrder(std::vector<std::type_index> order) { mOrder = std::move(order); }

    // Inserts by the class order; returns the child (null for none).
    T* Add(std::unique_ptr<T> child)
    {
        if (!child)
            return nullptr;
        T* raw = child.get();
        const std::size_t rank = Rank(std::type_index(typeid(*raw)));
        auto at = mChildren.end();
        if (rank < mOrder.size()) {
            for (auto it = mChildren.begin(); it != mChildren.end(); ++it) {
                if (Rank(std::type_index(typeid(**it))) > rank) {
                    at = it;
                    break;
                }
            }
        }
        mChildren.insert(at, std::move(child));
        return raw;
    }

    std::size_t size() const { return mChildren.size(); }
    bool empty() const { return mChildren.empty(); }
    T* operator[](std::size_t i) const { return i < mChildren.size() ? mChildren[i].get() : nullptr; }

    // Every child of class C (or derived from it), in list order.
    template <class C>
    std::vector<C*> OfClass() const
    {
        std::vector<C*> out;
        for (const auto& c : mChildren)
            if (C* p = dynamic_cast<C*>(c.get()))
                out.push_back(p);
        return out;
    }
    // The n-th child of class C, null when out of range.
    template <class C>
    C* NthOfClass(std::size_t n) const
    {
        for (const auto& c : mChildren) {
            if (C* p = dynamic_cast<C*>(c.get())) {
                if (n == 0)
                    return p;
                --n;
            }
        }
        return nullptr;
    }

private:
    // Position of a class in the order; classes not listed come after all.
    std::size_t Rank(const std::type_index& type) const
    {
        std::size_t i = 0;
        while (i < mOrder.size() && mOrder[i] != type)
            ++i;
        return i;
    }

    std::vector<std::type_index> mOrder;
    std::vector<std::unique_ptr<T>> mChildren;
};

} // namespace QemMxf
