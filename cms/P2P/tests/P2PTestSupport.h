// Shared helpers of the peer network tests: a capture of the network log, a
// private configuration folder with a cipher key file, enciphering of
// hand-written envelope texts and a comparison of XML trees that ignores
// attribute order.
#pragma once

#include "testing/common/TestSupport.h"

#include <QDomNode>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace p2ptest {

struct LogLine {
    std::string severity;
    std::string message;
    std::string file;
    int line = 0;
    std::string function;
};

// Installs a handler that keeps every line; removes it again when it goes.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // The lines whose message holds the text.
    std::vector<LogLine> find(const std::string& text) const;
    bool empty() const { return lines().empty(); }
    void clear();
};

// Points the installation's configuration folder at a fresh folder and
// writes the key file there, then loads it.
class KeyFolder {
public:
    // A random key and IV.
    KeyFolder();
    KeyFolder(const std::string& keyHex, const std::string& ivHex);

    // Replaces the key file's content and loads it; the result of the load.
    bool writeKeyFile(const std::string& content);
    // Removes the key file and loads (which fails).
    bool removeKeyFile();

    const std::string& keyHex() const { return mKeyHex; }
    const std::string& ivHex() const { return mIvHex; }
    std::string keyFilePath() const;

private:
    qemtest::TempDir mDir;
    qemtest::ScopedEnv mEnv;
    std::string mKeyHex;
    std::string mIvHex;
};

std::string randomHex(std::size_t bytes);
std::string toHex(const std::vector<char>& bytes);
std::vector<char> fromHex(const std::string& hex);

// The text in UTF-8, enciphered with the key in use.
std::vector<char> encipherText(const std::string& text);

// The output of "openssl enc -bf-cbc" (legacy and default providers) for the
// input, run as a child process without shell; empty when it could not run.
std::vector<char> opensslEncipher(const std::vector<char>& input, const std::string& keyHex,
                                  const std::string& ivHex);

// Same tags, same attributes (in any order), same text and child elements.
// On a difference, why receives where it is.
bool sameXml(const QDomNode& a, const QDomNode& b, std::string* why = nullptr);
// sameXml against a text; the text is parsed by QDom.
bool sameXml(const QDomNode& a, const QString& expected, std::string* why = nullptr);

}  // namespace p2ptest
