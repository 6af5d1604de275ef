// The peer network's message path against its public peers on the same
// bytes:
//  - Encipher: encipherMessage at 256 B, 8 KiB and 1 MiB against bare EVP on
//    a context prepared once (BF-CBC from the same kind of private library
//    context, key schedule done; per message only the IV reset, the update
//    and the final step).
//  - Receive: parse and dispatch of 1 KiB to 1 MiB envelopes (a folder listing
//    as result block from a known peer, dispatched by tag into the signal
//    hub) against decipherMessage plus QDomDocument::setContent of the same
//    bytes.
// Ours and the peer run interleaved (random order, five repetitions) and
// compare CPU time; the labelled peer/ours ratios follow the table.

#include "bench/common/RatioReporter.h"
#include "cms/P2P/Cipher.h"
#include "cms/P2P/Envelope.h"
#include "cms/P2P/MessageDispatcher.h"
#include "cms/P2P/MessageParser.h"
#include "cms/P2P/NetworkSignals.h"
#include "cms/P2P/PeerTable.h"

#include <QDomDocument>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace cms::P2P;

const unsigned char kKey[16] = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x44, 0xb8, 0x1f,
                                0x6d, 0xc0, 0x29, 0x73, 0x8e, 0x15, 0xfa, 0x52};
const unsigned char kIv[8] = {0x19, 0xa4, 0x7e, 0x30, 0xcb, 0x62, 0x05, 0xd8};

std::string hex(const unsigned char* bytes, int size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The installation's key file in a configuration folder of the benchmark's
// own, removed at the end.
struct KeyFolder {
    KeyFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "p2pbench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        setenv("QEM_COMMON_APPDATA", folder.c_str(), 1);
        std::filesystem::create_directories(folder + "/QEM");
        std::ofstream(cipherKeyFilePath().toStdString()) << "key=" << hex(kKey, 16) << "\niv=" << hex(kIv, 8) << "\n";
        if (!loadCipherKey())
            std::abort();
    }
    ~KeyFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
};

KeyFolder& keyFolder()
{
    static KeyFolder folder;
    return folder;
}

// Message bytes with the variety of real text (not one repeated byte).
QByteArray plainBytes(std::size_t size)
{
    std::mt19937 random(7);
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(' ' + random() % 94);
    return bytes;
}

// The peer's prepared context.
struct EvpPeer {
    EvpPeer()
    {
        library = OSSL_LIB_CTX_new();
        legacy = OSSL_PROVIDER_load(library, "legacy");
        standard = OSSL_PROVIDER_load(library, "default");
        cipher = EVP_CIPHER_fetch(library, "BF-CBC", nullptr);
        context = EVP_CIPHER_CTX_new();
        if (!cipher || !context || EVP_CipherInit_ex2(context, cipher, kKey, kIv, 1, nullptr) != 1)
            std::abort();
    }
    ~EvpPeer()
    {
        EVP_CIPHER_CTX_free(context);
        EVP_CIPHER_free(cipher);
        OSSL_PROVIDER_unload(standard);
        OSSL_PROVIDER_unload(legacy);
        OSSL_LIB_CTX_free(library);
    }
    OSSL_LIB_CTX* library;
    OSSL_PROVIDER* legacy;
    OSSL_PROVIDER* standard;
    EVP_CIPHER* cipher;
    EVP_CIPHER_CTX* context;
};

void EncipherOurs(benchmark::State& state)
{
    keyFolder();
    const QByteArray plain = plainBytes(static_cast<std::size_t>(state.range(0)));
    std::vector<char> out;
    for (auto _ : state) {
        if (!encipherMessage(plain, out))
            state.SkipWithError("encipherMessage failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
}

void EncipherPeer(benchmark::State& state)
{
    static EvpPeer peer;
    const QByteArray plain = plainBytes(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> out(static_cast<std::size_t>(plain.size()) + 64);
    for (auto _ : state) {
        int written = 0, last = 0;
        if (EVP_CipherInit_ex2(peer.context, nullptr, nullptr, kIv, 1, nullptr) != 1 ||
            EVP_CipherUpdate(peer.context, out.data(), &written,
                             reinterpret_cast<const unsigned char*>(plain.constData()), plain.size()) != 1 ||
            EVP_CipherFinal_ex(peer.context, out.data() + written, &last) != 1)
            state.SkipWithError("EVP failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(written + last);
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
}

// A folder listing of about size bytes from peer "A", enciphered.
std::vector<char> listingEnvelope(std::size_t size)
{
    keyFolder();
    QString blocks = "<result type=\"content\" key=\"k-17\"><folder path=\"/media/news/2026-12-19\">";
    std::mt19937 random(11);
    for (int i = 0; static_cast<std::size_t>(blocks.size()) + 40 < size; ++i)
        blocks += QString("\n<content name=\"clip_%1.mxf\" uid=\"%2\" size=\"%3\" duration=\"00:0%4:12:05\"/>")
                      .arg(i, 4, 10, QChar('0'))
                      .arg(random(), 8, 16, QChar('0'))
                      .arg(random() % 100000000)
                      .arg(random() % 10);
    blocks += "</folder></result>";
    std::vector<char> wire;
    if (!buildEnvelope("A", blocks, wire))
        std::abort();
    return wire;
}

void ReceiveOurs(benchmark::State& state)
{
    const std::vector<char> wire = listingEnvelope(static_cast<std::size_t>(state.range(0)) * 1024);
    auto self = std::make_shared<Peer>("Browser", "bench", "self", "self", "m", "10.0.0.1", 30001, PeerState::Online,
                                       "1.3", true, "", "", QStringList{});
    PeerTable table(self);
    table.addOrUpdatePeer(std::make_shared<Peer>("Agent", "a", "A", "A", "m", "10.0.0.2", 9961, PeerState::Online,
                                                 "1.3", true, "", "", QStringList{}));
    NetworkSignals hub;
    hub.setPeerTable(&table);
    const MessageParser parser("self", &table);
    MessageDispatcher dispatcher([](const std::shared_ptr<Peer>&, const std::shared_ptr<MessagePiece>&) {},
                                 [&hub](const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece) {
                                     hub.handleMessage(peer, piece);
                                 });
    int results = 0;
    QObject::connect(&hub, &NetworkSignals::NewResultMessage, [&results](const PeerDescription&, const QDomDocument&) {
        ++results;
    });
    for (auto _ : state) {
        const MessageParserResult result = parser.parse(wire);
        if (!result.hasAnyPiece())
            state.SkipWithError("parse failed");
        dispatcher.dispatch(result);
    }
    if (results != static_cast<int>(state.iterations()))
        state.SkipWithError("results not dispatched");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}

void ReceivePeer(benchmark::State& state)
{
    const std::vector<char> wire = listingEnvelope(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) {
        QByteArray plain;
        QDomDocument document;
        if (!decipherMessage(wire, plain) || !document.setContent(plain))
            state.SkipWithError("peer failed");
        benchmark::DoNotOptimize(document.documentElement().tagName().size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wire.size()));
}

BENCHMARK(EncipherOurs)->Arg(256)->Arg(8192)->Arg(1 << 20);
BENCHMARK(EncipherPeer)->Arg(256)->Arg(8192)->Arg(1 << 20);
BENCHMARK(ReceiveOurs)->Arg(1)->Arg(4)->Arg(10)->Arg(1024);
BENCHMARK(ReceivePeer)->Arg(1)->Arg(4)->Arg(10)->Arg(1024);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
