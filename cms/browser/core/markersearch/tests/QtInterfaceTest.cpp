// The meta-object interface of the content system's classes: Qt base class,
// the order, signatures, kinds, slot access and parameter names of the
// class's own signals and slots, which string connections rely on.
#include "cms/browser/core/config/CommandControl.h"
#include "cms/browser/core/config/ConfigManager.h"
#include "cms/browser/core/config/NetserviceProvider.h"
#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/markersearch/MarkerModel.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "cms/browser/core/previews/Previews.h"
#include "cms/browser/core/tasks/TaskRecords.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "S" signal, "P" public slot, "V" private slot, "R" protected slot; then the
// normalised signature and the parameter names joined by ",".
struct Method {
    // One of the four letters above. It is compared as part of the whole text, so a slot that
    // moves from private to public fails the test even if its signature stays the same.
    const char* kind;
    // Normalised means that const, references and extra spaces are gone: a const QString &
    // parameter is listed as QString. Type names stay as the class declaration spells them, so
    // Content and cms::Content are different texts here, and a string connection tells them apart
    // too.
    const char* signature;
    // Empty when there are no parameters or when none has a name. A lone "," is also accepted for
    // unnamed parameters; the test turns it into an empty text before comparing.
    const char* names;
};

// The expected interface of one class. The test compares it with what the meta-object reports at
// run time, so a change to a signal or slot of a listed class needs the same change here.
struct ClassInterface {
    // Points to the class's static meta-object, so no instance has to be created and the pointer
    // stays valid for the whole run.
    const QMetaObject* meta;
    // The direct base class as its meta-object names it, including the namespace, as in
    // cms::SuspendableThread. A base without Q_OBJECT would not appear under its own name.
    const char* base;
    // The order matters. The meta-object lists signals before slots, each group in declaration
    // order, so a new slot belongs at the matching position and not simply at the end. An empty
    // list states that the class adds no signals or slots of its own.
    std::vector<Method> methods;
};

// Builds the text that the test compares: kind letter, signature and parameter names, separated by
// single spaces. With no names the text ends in a space, as in "S SearchGot() ", which the caller
// strips.
std::string Describe(const QMetaMethod& m)
{
    std::string kind;
    // Signals are tested first because their access is public in Qt 5 and later, so the access
    // test alone would report them as "P".
    if (m.methodType() == QMetaMethod::Signal)
        kind = "S";
    else if (m.access() == QMetaMethod::Public)
        kind = "P";
    else if (m.access() == QMetaMethod::Private)
        kind = "V";
    else
        kind = "R";
    std::string names;
    // The comma is added only once some name has been collected. Names a and b give "a,b", while
    // two unnamed parameters leave the text empty, because nothing precedes the second one either.
    for (const QByteArray& name : m.parameterNames())
        names += (names.empty() ? "" : ",") + name.toStdString();
    return kind + " " + m.methodSignature().toStdString() + " " + names;
}

// Holds the expected interfaces as one table, which the test below walks from top to bottom. A
// class that is not entered here is not checked at all.
const std::vector<ClassInterface>& Interfaces()
{
    // Built on the first call and then reused. The position of an entry only decides when the
    // class is checked, but the methods inside an entry must keep the meta-object's order.
    // ConnectionTexts depends on some of these positions as well, such as SendQuery being the
    // ninth method of ContentProvider.
    static const std::vector<ClassInterface> interfaces = {
        {&cms::ContentProvider::staticMetaObject,
         "QObject",
         {{"S", "LocalPeerChanged()", ""},
          {"S", "UpdatedContent(Content)", "rContent"},
          {"S", "RemovedContent(Content)", "rContent"},
          {"S", "NewContent(Content)", "rContent"},
          {"S", "NewTestResult(QString,QDomElement)", ","},
          {"S", "SigCheckedDir(cms::Content,QString,QString,bool,QString)", "rResult,rPeerId,rPath,error,rErrorText"},
          {"S", "SigOmekServerServiceStatus(cms::OmekServerServiceStatus)", "rResult"},
          {"S", "SigResultList(cms::Content,QString,QStringList,QString)", "rPeer,rWhat,rList,rKey"},
          {"S", "SendQuery(QString,QDomDocument)", "rUID,rDoc"},
          {"S", "SendBroadcastQuery(QDomDocument)", "rDoc"},
          {"S", "Connect(Configuration)", "config"},
          {"S", "DeclarePeerOffline(MutableContent)", "rPeer"},
          {"S", "DeclareState(MutableContent,DataNodeInfo::eState)", ","},
          {"S", "NetworkReady()", ""},
          {"S", "NetworkStartupError()", ""},
          {"S", "NetworkConfigError()", ""},
          {"S", "ReceivedNotification(Notification)", "rNotification"},
          {"S", "SearchGot()", ""},
          {"S", "SearchInProgress(Content,uint,uint,Content)", "rPeer,obj_pos,obj_sum,rSearchRoot"},
          {"S", "SearchFinished(Content,Content)", "rPeer,rSearchRoot"},
          {"S", "PropertiesArrived(QString,QDomElement)", "rPeerId,rElem"},
          {"S", "NewEventList(QString,QDomElement)", ","},
          {"S", "NewUpdateList(QString,QDomElement)", ","},
          {"V", "OnNewContent(MutableContent)", "rContent"},
          {"V", "OnDeletedContent(MutableContent)", "rContent"},
          {"V", "OnUpdatedContent(MutableContent)", "rContent"},
          {"V", "OnSearchUpdated(MutableContent)", "rContent"},
          {"V", "OnSearchInProgress(MutableContent,uint,uint,MutableContent)", "rPeer,obj_pos,obj_sum,rSearchRoot"},
          {"V", "OnSearchFinished(MutableContent,MutableContent)", "rPeer,rSearchRoot"},
          {"V", "OnPeerChangedOnline(MutableContent)", "rPeer"},
          {"V", "OnPeerChangedOffline(MutableContent)", "rPeer"},
          {"V", "OnPeerUpdated(MutableContent)", "rPeer"},
          {"V", "OnNotification(PeerDescription,QDomDocument)", ","},
          {"V", "OnProperties(PeerDescription,QDomDocument)", ","},
          {"V", "OnConversionTypes(PeerDescription,QDomDocument)", ","},
          {"V", "OnConfig(PeerDescription,QDomDocument)", ","},
          {"V", "OnHeaderReceived(QDomElement)", ""},
          {"V", "OnHeaderViewReceived(QDomElement)", ""},
          {"V", "OnProxyResultReceived(QDomElement)", ""},
          {"V", "OnBrowsedTo(MutableContent,ContentList,QString,QString,bool)",
           "rResult,rTreeLeaves,rPeerId,rPath,rError"},
          {"V", "OnCheckDir(MutableContent,QString,QString,bool,QString)", "rResult,rPeerId,rPath,error,rErrorText"},
          {"V", "OnNetworkReady(QStringList)", ""},
          {"V", "OnNetworkDisconnect()", ""},
          {"V", "OnNetworkStartupError()", ""},
          {"V", "OnNetworkConfigError()", ""}}},
        {&cms::ContentSignals::staticMetaObject,
         "QObject",
         {{"S", "PushNewContent(MutableContent)", "rContent"},
          {"S", "PushDeletedContent(MutableContent)", "rContent"},
          {"S", "PushUpdatedContent(MutableContent)", "rContent"},
          {"S", "PushSearchUpdated(MutableContent)", "rContent"}}},
        {&cms::PeerManager::staticMetaObject,
         "QObject",
         {{"S", "LocalPeerChanged()", ""},
          {"S", "PeerChangedOnline(MutableContent)", "rPeer"},
          {"S", "PeerChangedOffline(MutableContent)", "rPeer"},
          {"S", "PeerUpdated(MutableContent)", "rPeer"}}},
        {&cms::PeerResolver::staticMetaObject,
         "QObject",
         {{"P", "OnPeerUpdate(PeerDescription)", "rPeerDescription"}, {"P", "OnAllPeersUpdate()", ""}}},
        {&cms::SecurityManager::staticMetaObject,
         "QObject",
         {{"S", "PeerChangedSecurityContext(MutableContent,Security::Result)", ","},
          {"S", "ScheduleEvaluationForAllPeers()", ""}}},
        {&cms::ConfigManager::staticMetaObject,
         "QObject",
         {{"S", "SendConfigQuery(QString,QDomDocument)", "rPeerId,rDoc"}}},
        {&cms::ConfigResolver::staticMetaObject,
         "QObject",
         {{"P", "OnPeerConfig(PeerDescription,QDomDocument)", "rPeerDescription,rMessage"},
          {"P", "OnSendConfigRequest(QString,QDomDocument)", "rPeerId,rMessage"}}},
        {&cms::CommandControlHandler::staticMetaObject,
         "QObject",
         {{"P", "OnCommandControlMessage(PeerDescription,QDomDocument)", ","}}},
        {&cms::CommandControlResolver::staticMetaObject, "QObject", {{"S", "ResolvedCommandList()", ""}}},
        {&cms::netservice::Provider::staticMetaObject,
         "QObject",
         {{"S", "SendQuery(QString,QDomDocument)", "rPeerId,rDoc"}, {"P", "OnResultArrived(QDomDocument)", "rDoc"}}},
        {&cms::ContentResolver::staticMetaObject,
         "QObject",
         {{"S", "PeerChangedOffline(MutableContent)", ""},
          {"S", "NewResolved(MutableContent)", "rNew"},
          {"S", "Updated(MutableContent)", "rUpdated"},
          {"S", "Deleted(MutableContent)", "rDeleted"},
          {"S", "SearchUpdated(MutableContent)", "rUpdated"},
          {"S", "SearchUpdated(MutableContent,uint,uint,MutableContent)", "rPeer,objpos,objcount,rSearchRoot"},
          {"S", "SearchFinished(MutableContent,MutableContent)", "rPeer,rSearchRoot"},
          {"S", "ContentMetaEdit(QString,QString,bool)", "rPath,rPeerId,rLocked"},
          {"S", "ReceivedHeader(QDomElement)", "rElem"},
          {"S", "ReceivedHeaderView(QDomElement)", "rElem"},
          {"S", "ReceivedProxyResult(QDomElement)", "rElem"},
          {"S", "BrowseToResolved(MutableContent,ContentList,QString,QString,bool)",
           "rResult,rTreeLeaves,rPeerId,rPath,rError"},
          {"S", "CheckDirResolved(MutableContent,QString,QString,bool,QString)",
           "rResult,rPeerId,rPath,error,rErrorText"},
          {"S", "SigOmekServerServiceStatus(cms::OmekServerServiceStatus)", "rResult"},
          {"S", "SigResultList(cms::Content,QString,QStringList,QString)", "rPeer,rWhat,rList,rKey"},
          {"S", "NewEventList(QString,QDomElement)", ","},
          {"S", "NewUpdateList(QString,QDomElement)", ","},
          {"S", "NewTestResult(QString,QDomElement)", ","},
          {"P", "ReceivedUpdate(PeerDescription,QDomDocument)", "rPeerDescription,rDoc"},
          {"P", "ReceivedResult(PeerDescription,QDomDocument)", "rPeerDescription,rDoc"},
          {"P", "ReceivedMetaEdit(PeerDescription,QDomDocument)", "rPeerDescription,rDoc"},
          {"P", "ReceivedTask(PeerDescription,QDomDocument)", "rPeerDescription,rDoc"},
          {"P", "ReceivedNetserviceResult(PeerDescription,QDomDocument)", "rPeerDescription,rDoc"},
          {"P", "DeclarePeerOffline(MutableContent)", "rPeer"},
          {"P", "AlterTreeState(MutableContent,DataNodeInfo::eState)", "rToDeclare,state"}}},
        {&cms::ContentResolverThread::staticMetaObject,
         "cms::SuspendableThread",
         {{"S", "ReceivedUpdate(PeerDescription,QDomDocument)", "rPeerDescription,rDoc"},
          {"S", "ReceivedResult(PeerDescription,QDomDocument)", "rPeerDescription,rDoc"},
          {"S", "ReceivedMetaEdit(PeerDescription,QDomDocument)", "rPeerDescription,rDoc"},
          {"S", "ReceivedTask(PeerDescription,QDomDocument)", "rPeerDescription,rDoc"},
          {"S", "ReceivedNetserviceResult(PeerDescription,QDomDocument)", "rPeerDescription,rDoc"},
          {"S", "NewConfigMessage(PeerDescription,QDomDocument)", "sender,message"},
          {"S", "PeerInfoUpdate(PeerDescription)", "rPeerDescription"},
          {"S", "DeclarePeerOffline(MutableContent)", "rPeer"}}},
        {&cms::MetaEditController::staticMetaObject,
         "QObject",
         {{"S", "ForwardMessage(QString,QDomDocument)", "rPeerId,rDoc"},
          {"S", "ContentMetaEdit(QString,QString,bool)", "rPath,rPeerId,rLocked"},
          {"V", "ContentChanged(Content)", "rChanged"},
          {"V", "OnContentMetaEdit(QString,QString,bool)", "rPath,rPeerId,rLocked"}}},
        {&cms::MetaEditProcessor::staticMetaObject,
         "QObject",
         {{"S", "ContentUpdated(Content)", "rUpdated"},
          {"S", "ContentRenamed(QString,QString)", "rOldName,rNewName"},
          {"S", "ContentLost(Content)", "rLost"},
          {"S", "ContentMetaEdit(QString,QString,bool)", "rPath,rPeerId,locked"},
          {"V", "OnContentUpdated(Content)", "rUpdated"},
          {"V", "OnContentMetaEdit(QString,QString,bool)", "rPath,rPeerId,rLocked"}}},
        {&cms::MarkerController::staticMetaObject,
         "QObject",
         {{"V", "OnReceived(QString,QString,QString,cms::Content,QDomElement)",
           "rPeerId,rAbsPath,rCustomKey,rContent,rResult"}}},
        {&cms::MarkerDelegate::staticMetaObject,
         "QObject",
         {{"S", "SigReceived(QString,QString,QString,cms::Content,QDomElement)",
           "rPeerId,rAbsPath,rCustomKey,rContent,rResult"},
          {"S", "SigReceivedSearch(cms::Content,cms::Content,cms::MarkerContentPairList,QString)",
           "rPeer,rSearchRoot,rResult,rCustomKey"}}},
        {&cms::MarkerModel::staticMetaObject,
         "QAbstractTableModel",
         {{"P", "OnSortedSectionsChanged(QemCore::SortedSectionsList)", "rSortedSections"},
          {"V", "OnReceiveMarkerSearch(cms::Content,cms::Content,cms::MarkerContentPairList,QString)",
           "rPeer,rSearchRoot,rResult,rKey"},
          {"V", "OnSearchFinished(Content,Content)", "rPeer,rSearchRoot"}}},
        {&cms::SegmentHandler::staticMetaObject,
         "QObject",
         {{"S", "UpdatedSegmentBunch(Content,SegmentBunchPtr)", "rContent,rSegmentBunch"},
          {"V", "OnUpdatedContent(Content)", "rContent"}}},
        {&cms::SegmentObserver::staticMetaObject,
         "QObject",
         {{"R", "OnUpdatedSegmentFor(Content,SegmentBunchPtr)", ","}}},
        {&cms::ShootDayModel::staticMetaObject,
         "QAbstractListModel",
         {{"V", "ReceiveResult(cms::Content,QString,QStringList,QString)", "rPeer,rWhat,rList,rKey"}}},
        {&cms::TaskHandler::staticMetaObject, "QObject", {{"S", "ResultArrived()", ""}}},
        {&cms::KeyStoreDelegate::staticMetaObject, "QObject", {}},
        {&cms::PreviewLoadManager::staticMetaObject, "QObject", {}},
        {&cms::PreviewDirectLoadManager::staticMetaObject, "cms::PreviewLoadManager", {}},
        {&cms::PreviewNetworkLoadManager::staticMetaObject, "cms::PreviewLoadManager", {}},
        {&cms::PreviewDirectLoader::staticMetaObject, "QThread", {}},
        {&cms::ContentTimecodeConverter::staticMetaObject, "QemCore::TimecodeConverter", {{"S", "UpdateTimecode()", ""}}},
    };
    // The reference stays valid after the return because the table is a static local.
    return interfaces;
}

// Both sides are reduced to lists of texts, one per method, and compared as a whole. A missing,
// extra, renamed or reordered signal or slot therefore shows up as a difference.
TEST(QtInterface, SignalsAndSlotsOfEveryClass)
{
    for (const ClassInterface& c : Interfaces()) {
        // Adds the class name to failure messages. Without it a failed comparison inside the loop
        // would not say which class it belongs to.
        SCOPED_TRACE(c.meta->className());
        // The next line dereferences the base, so a missing one has to end the test here. The
        // classes after it are then not checked in that run. The other checks are EXPECT and let
        // the loop go on.
        ASSERT_NE(c.meta->superClass(), nullptr);
        EXPECT_STREQ(c.meta->superClass()->className(), c.base);
        std::vector<std::string> expected;
        for (const Method& m : c.methods) {
            // Parameters without a name are listed as empty names.
            std::string names = m.names;
            // Describe yields no names for unnamed parameters, so the "," in the table has to
            // become empty as well, or these entries could not match.
            if (names == ",")
                names.clear();
            expected.push_back(std::string(m.kind) + " " + m.signature + " " + names);
        }
        std::vector<std::string> actual;
        // Starts at the class's own first method. Indices below methodOffset belong to the base
        // classes, for example the destroyed signal of QObject, and would otherwise appear in each
        // list.
        for (int i = c.meta->methodOffset(); i < c.meta->methodCount(); ++i) {
            const QMetaMethod method = c.meta->method(i);
            // Other invokable methods are skipped, so adding a Q_INVOKABLE function to a class
            // does not require a change to the table.
            if (method.methodType() == QMetaMethod::Signal || method.methodType() == QMetaMethod::Slot) {
                std::string d = Describe(method);
                // Unnamed parameters: only the commas between them remain.
                while (!d.empty() && d.back() == ',')
                    d.pop_back();
                // Removes the separator left behind when there are no names, so "S SearchGot() "
                // becomes "S SearchGot()". It runs after the commas are gone, since they would
                // hide that space.
                if (d.size() > 1 && d.back() == ' ')
                    d.pop_back();
                actual.push_back(d);
            }
        }
        // The expected texts get the same treatment, because they were joined with a space even
        // when the names were empty. Stripping only one side would make each method without names
        // differ.
        for (std::string& e : expected)
            if (!e.empty() && e.back() == ' ')
                e.pop_back();
        // Comparing whole vectors also checks the order and the count, and a failure prints both
        // lists.
        EXPECT_EQ(actual, expected);
    }
}

// Connections by signature text name one method each; the two resolver
// signals of one name differ in their parameters.
TEST(QtInterface, ConnectionTexts)
{
    // The two classes each have a signal named SendQuery with the same parameter types, so one
    // signature text has to be found in both.
    const QMetaObject& provider = cms::ContentProvider::staticMetaObject;
    const QMetaObject& netservice = cms::netservice::Provider::staticMetaObject;
    // The text is written the way a SIGNAL() argument might be, with const, references and spaces.
    // Normalising gives "SendQuery(QString,QDomDocument)", the form under which the meta-object
    // stores it.
    const QByteArray query = QMetaObject::normalizedSignature("SendQuery( const QString &, const QDomDocument & )");
    // indexOfSignal counts from the topmost base class, so the offset is subtracted to get the
    // position within the class. Eight signals precede SendQuery in the table above, which gives
    // 8. A signal inserted before it changes this number too.
    EXPECT_EQ(provider.indexOfSignal(query) - provider.methodOffset(), 8);
    EXPECT_EQ(netservice.indexOfSignal(query) - netservice.methodOffset(), 0);
    const QMetaObject& resolver = cms::ContentResolver::staticMetaObject;
    // The two overloads are neighbours, at 4 and 5. The parameter list alone selects between them,
    // so a connection text must spell out all parameters.
    EXPECT_EQ(resolver.indexOfSignal("SearchUpdated(MutableContent)") - resolver.methodOffset(), 4);
    EXPECT_EQ(resolver.indexOfSignal("SearchUpdated(MutableContent,uint,uint,MutableContent)") -
                  resolver.methodOffset(),
              5);
    // The lookup needs the full signature. The name exists twice, but no overload takes zero
    // parameters, so the result is -1 and not one of the two signals.
    EXPECT_EQ(resolver.indexOfSignal("SearchUpdated()"), -1);
}

}  // namespace
