// Turns received bytes (one UDP datagram or one TCP frame body) into a
// MessageParserResult: deciphers them, checks the envelope and makes one
// piece per block, in order. Every failure gives a result without pieces,
// which the caller drops; the reason goes to the network log.
#pragma once

#include "cms/P2P/MessageParserResult.h"

#include <QString>

#include <string>
#include <vector>

namespace cms {
namespace P2P {

class PeerTable;

class MessageParser {
public:
    // ownId: messages that carry it as sender are dropped without a log
    // line. peerTable (not owned, may be null) finds the senders' peers.
    MessageParser(const QString& ownId, const PeerTable* peerTable);

    // source: the address the bytes came from, named in the lines about
    // messages that are refused ("" names none).
    MessageParserResult parse(const std::vector<char>& received, const std::string& source = std::string()) const;

private:
    MessageParserResult parseText(const QByteArray& plain, const std::string& source) const;
    void logMalformed(const std::string& what, const std::string& source) const;

    QString mOwnId;
    QByteArray mOwnIdUtf8;
    const PeerTable* mPeerTable;
    std::string mLogPrefix;
};

}  // namespace P2P
}  // namespace cms
