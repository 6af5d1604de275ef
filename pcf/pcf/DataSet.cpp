#include "pcf/pcf/DataSet.h"

#include "pcf/pcf/PcfLog.h"

#include <exception>

namespace ProcessingCoreFramework {

boost::shared_ptr<DataItem const> DataSet::GetItem(const data_item_id_t& rID) const
{
    if (!rID.IsValid()) {
        PCF_FAILED("!rID.IsValid()");
        return boost::shared_ptr<DataItem const>();
    }
    try {
        const Items::const_iterator it = mItems.find(rID);
        if (it == mItems.end()) {
            PCF_FAILED("it == mItems.end()");
            return boost::shared_ptr<DataItem const>();
        }
        if (!it->second) {
            PCF_FAILED("!it->second");
            return boost::shared_ptr<DataItem const>();
        }
        if (!it->second->IsValid()) {
            PCF_FAILED("!it->second->IsValid()");
            return boost::shared_ptr<DataItem const>();
        }
        return it->second;
    } catch (...) {
        PCF_FAILED("mItems.find(rID)");
        return boost::shared_ptr<DataItem const>();
    }
}

bool DataSet::AddItem(const boost::shared_ptr<DataItem const>& rpItem)
{
    if (!rpItem) {
        PCF_FAILED("!rpItem");
        return false;
    }
    if (!rpItem->IsValid()) {
        PCF_FAILED("!rpItem->IsValid()");
        return false;
    }
    try {
        const std::pair<Items::iterator, bool> ret = mItems.insert(std::make_pair(rpItem->GetID(), rpItem));
        if (!ret.second) {
            PCF_FAILED("!ret.second");
            return false;
        }
        return true;
    } catch (...) {
        PCF_FAILED("mItems.insert(std::make_pair(rpItem->GetID(), rpItem))");
        return false;
    }
}

}  // namespace ProcessingCoreFramework
