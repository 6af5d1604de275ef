// The records of the installation's system-wide settings. Each record is
// stored as one group of an INI file (through QSettings) and travels between
// programs as an XML fragment: a "category" element under a "config"
// element whose "type" is "result" (configuration data) or "query".
#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QSettings>
#include <QString>

#include <memory>

namespace QemConfig {

class ConfigBase {
public:
    ConfigBase() = default;
    ConfigBase(const ConfigBase&) = default;
    ConfigBase& operator=(const ConfigBase&) = default;
    virtual ~ConfigBase();

    // Reads the record's keys from the current group of settings.
    virtual void fromSettings(QSettings& settings) = 0;
    // Writes them.
    virtual void toSettings(QSettings& settings) const = 0;
    // Appends the record as a result category to the document.
    virtual void toXml(QDomDocument& document) const = 0;
    // Reads the record from the result category of its type under node;
    // false (record unchanged) when there is none.
    virtual bool fromXml(const QDomNode& node) = 0;
    // The category type text of the record.
    virtual QString categoryType() const = 0;
    // A new copy of the record.
    virtual std::unique_ptr<ConfigBase> clone() const = 0;
    // A new record of the same class with default values.
    virtual std::unique_ptr<ConfigBase> create() const = 0;

    virtual void SetHandlerValue(int value);
    virtual int GetHandlerValue() const;

    // A new "category" element of the type under the document element. A
    // document without one gets a "config" element whose "type" is "query"
    // (query set) or "result".
    static QDomElement createCategoryElement(QDomDocument& document, const QString& type, bool query);
    // The first "category" of the type inside a "config" child of node whose
    // "type" is "result"; a null element when there is none.
    static QDomElement findCategoryElement(const QDomNode& node, const QString& type);

private:
    int mHandlerValue = 0;
};

// The records of the content-management side, which may also be asked for.
class ConfigQuildo : public ConfigBase {
public:
    // The category type used in queries: categoryType unless a record says
    // otherwise.
    virtual QString queryCategoryType() const;
    // A subtype text for queries; empty by default.
    virtual QString subtype() const;

    // Appends an empty query category of the record's type (queryCategoryType)
    // with the attribute "subtype" when subtype is not empty. An empty
    // document first gets the root "config" with "type" = "query"; otherwise
    // the category goes under the document's root as it is.
    void appendQueryCategory(QDomDocument& document) const;
    // The same as appendQueryCategory.
    void toQueryXml(QDomDocument& document) const { appendQueryCategory(document); }
};

}  // namespace QemConfig
