// The base of the elements of the edit-list importers' intrusive node lists:
// two links, both null while the node is in no list.
#pragma once

namespace bc {

template <typename T>
class Node {
public:
    Node() = default;
    // A copy is in no list.
    Node(const Node&) : next(nullptr), previous(nullptr) {}
    Node& operator=(const Node&) { return *this; }
    virtual ~Node() = default;

    T* next = nullptr;
    T* previous = nullptr;
};

}  // namespace bc
