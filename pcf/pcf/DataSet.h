// ProcessingCoreFramework::DataItem and DataSet: a named, immutable entry
// and the catalogue that keeps such entries under their identifiers. The
// colour-encoding data set (DataSetCEC) is one.
//
// A data set is filled once by its owner and then only read: look-ups take
// no lock and hand out shared pointers to const items.
#pragma once

#include "pcf/pcf/DataIDs.h"

#include <boost/shared_ptr.hpp>

#include <map>

namespace ProcessingCoreFramework {

class DataItem {
public:
    explicit DataItem(const data_item_id_t& rID) : mID(rID) {}
    virtual ~DataItem() = default;

    const data_item_id_t& GetID() const { return mID; }
    // The identifier is neither 0 nor 2, and the item's own test passes.
    bool IsValid() const { return mID.IsValid() && IsValidInternal(); }

protected:
    virtual bool IsValidInternal() const = 0;

    data_item_id_t mID;
};

class DataSet {
public:
    using Items = std::map<data_item_id_t, boost::shared_ptr<DataItem const>>;

    explicit DataSet(const data_item_id_t& rID = data_item_id_t()) : mID(rID) {}
    virtual ~DataSet() = default;

    const data_item_id_t& GetID() const { return mID; }
    const Items& GetItems() const { return mItems; }

    // The stored item; empty (logged) for an invalid or absent identifier,
    // an empty entry or an invalid item.
    boost::shared_ptr<DataItem const> GetItem(const data_item_id_t& rID) const;

    // The stored item as an item of class T; empty when GetItem finds none or
    // the item is of another class.
    template <typename T>
    boost::shared_ptr<T const> GetItem(const data_item_id_t& rID) const
    {
        return boost::dynamic_pointer_cast<T const>(GetItem(rID));
    }

    // Stores the item under its identifier. False (logged) for a null or
    // invalid item and for an identifier already present, whose item stays.
    bool AddItem(const boost::shared_ptr<DataItem const>& rpItem);

protected:
    data_item_id_t mID;
    Items mItems;
};

}  // namespace ProcessingCoreFramework
