// The test engine's transform jobs: transwrap and frame-replace jobs started
// by "transwrap start=1", advanced by "transwrap status=1" and ended by
// "transwrap stop=1". The engine reads the request as a peer: option lists
// split at their commas, list values in brackets, values trigraph-escaped
// (a backslash and three octal digits, the first 0-3, give one byte).
#include "testing/engine/TestEngine.h"

#include <algorithm>
#include <regex>

namespace qemtest {

namespace {

// key=value pairs split at the commas outside brackets, in order.
std::vector<std::pair<std::string, std::string>> SplitOptions(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> out;
    int depth = 0;
    size_t begin = 0;
    // The loop runs one step past the end so that the last part is closed without a comma after
    // it.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '[')
            ++depth;
        else if (i < text.size() && text[i] == ']')
            --depth;
        // A comma inside brackets belongs to the value: "a=1,b=[x,y],c" gives a with "1", b with
        // "[x,y]" and c with an empty value.
        if (i < text.size() && (text[i] != ',' || depth > 0))
            continue;
        const std::string part = text.substr(begin, i - begin);
        begin = i + 1;
        if (part.empty())
            continue;
        // The first '=' divides key and value, so a value may hold further '=' signs; without one
        // the whole part is the key.
        const size_t equals = part.find('=');
        out.emplace_back(part.substr(0, equals), equals == std::string::npos ? std::string() : part.substr(equals + 1));
    }
    return out;
}

// The first pair with the key wins. An absent key and a key with an empty value both give an empty
// string, so callers cannot tell them apart.
std::string ValueOf(const std::vector<std::pair<std::string, std::string>>& options, const std::string& key)
{
    for (const auto& option : options)
        if (option.first == key)
            return option.second;
    return std::string();
}

// The unescaped elements of "[e1,e2,...]"; "\"\"" is an empty element.
std::vector<std::string> ListElements(const std::string& list)
{
    std::vector<std::string> out;
    // Text not wrapped in brackets, such as the empty string ValueOf gives for an absent key, has
    // no elements.
    if (list.size() < 2 || list.front() != '[' || list.back() != ']')
        return out;
    const std::string inner = list.substr(1, list.size() - 2);
    size_t begin = 0;
    // The test of inner keeps "[]" at no elements, where the step past the end would add an empty
    // one. Brackets are not counted here, so commas within an element have to be escaped.
    for (size_t i = 0; i <= inner.size() && !inner.empty(); ++i) {
        if (i < inner.size() && inner[i] != ',')
            continue;
        const std::string element = inner.substr(begin, i - begin);
        // Unescaping comes after the split: "[a\054b,c]" gives "a,b" and "c", since \054 is a
        // comma. Done before, it would give three elements.
        out.push_back(element == "\"\"" ? std::string() : Unescape(element));
        begin = i + 1;
    }
    return out;
}

// The destination names of a destination option text: the list entries of
// a multi-destination request, else the one name.
std::vector<std::string> Destinations(const std::string& name, const std::string& options)
{
    const auto parts = SplitOptions(options);
    if (ValueOf(parts, "multi_destination") != "1")
        return {name};
    std::vector<std::string> names;
    // Each entry is an option text escaped as a list element, with its name escaped once more
    // inside. ListElements takes off the outer layer, Unescape the inner one.
    for (const std::string& element : ListElements(ValueOf(parts, "multi_destination_list")))
        names.push_back(Unescape(ValueOf(SplitOptions(element), "name")));
    return names;
}

}  // namespace

// Sets the pace of the jobs and hooks both commands into the engine. The length is copied into a
// transwrap job at its start, while the step is read at each status request, so a later call
// changes the step of a running job but not its length. The handlers capture this and must not run
// after the engine is gone.
void TestEngine::EnableTransformJobs(std::int64_t length, std::int64_t step)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mTransformJobLength = length;
        mTransformJobStep = step;
    }
    SetCommandWord("#COMMAND=transwrap",
                   [this](EngineSession& session, const std::string& arguments) { TransWrapCommand(session, arguments); });
    SetCommandWord("#COMMAND=activate",
                   [this](EngineSession& session, const std::string& arguments) { ActivateCommand(session, arguments); });
}

// Records a transcode job for a slot by reading back the requests already logged in mRequests: it
// finds where the fill of the slot began, then collects the quoted names sent since.
void TestEngine::ActivateCommand(EngineSession& session, const std::string& arguments)
{
    // The whole argument has to match: "3" and "3,vtrtc=0000ABCD,starttcsource=1" do, while
    // lower-case hex digits do not and end as an unmatched request.
    static const std::regex kActivate(R"((-?\d+)(?:,vtrtc=[0-9A-F]{8},starttcsource=-?\d+)?)");
    std::smatch match;
    if (!std::regex_match(arguments, match, kActivate)) {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mUnmatched.push_back("#COMMAND=activate " + arguments);
        }
        session.Fail(" unknown command #COMMAND=activate");
        return;
    }
    const std::string slot = "#COMMAND=slot " + match[1].str();
    {
        std::lock_guard<std::mutex> guard(mLock);
        // The fill of the slot: from the last selection of the slot that
        // opened or created it (the one before the activation only selects).
        std::vector<std::string> fill;
        // Walks back from the newest request to a selection directly followed by a close. If there
        // is none, at ends at 0 and the whole log is read.
        size_t at = mRequests.size();
        while (at > 0) {
            --at;
            const std::string& r = mRequests[at];
            if (r.rfind(slot, 0) == 0 && at + 1 < mRequests.size() && mRequests[at + 1] == "#COMMAND=close")
                break;
        }
        TransformJob job;
        job.kind = TransformJob::Kind::Transcode;
        job.slot = std::stoi(match[1].str());
        for (size_t i = at; i < mRequests.size(); ++i) {
            const std::string& r = mRequests[i];
            // A line starting with ++" names a destination and one starting with a bare quote a
            // source; the name is what stands between the first two quotes.
            const bool destination = r.rfind("++\"", 0) == 0;
            if (!destination && r.rfind("\"", 0) != 0)
                continue;
            const size_t open = r.find('"');
            const size_t close = r.find('"', open + 1);
            if (close == std::string::npos)
                continue;
            (destination ? job.outputs : job.inputs).push_back(r.substr(open + 1, close - open - 1));
        }
        // An activation without a destination leaves no job behind, yet is acknowledged like the
        // others.
        if (!job.outputs.empty())
            mTransformJobs.push_back(job);
    }
    session.Reply({});
}

void TestEngine::RefuseTransWrapStart(bool refuse)
{
    std::lock_guard<std::mutex> guard(mLock);
    mRefuseTransWrap = refuse;
}

// While set, a status request fails as if there were no job, and the newest job does not advance.
void TestEngine::FailTransWrapStatus(bool fail)
{
    std::lock_guard<std::mutex> guard(mLock);
    mFailTransWrapStatus = fail;
}

// A tag of 0 or more replaces the job's own tag in status replies; a negative one brings the job's
// tag back.
void TestEngine::SetTransWrapStatusTag(int tag)
{
    std::lock_guard<std::mutex> guard(mLock);
    mTransWrapStatusTag = tag;
}

// Returns a copy made under the lock, so the caller can read it while sessions go on changing the
// jobs.
std::vector<TestEngine::TransformJob> TestEngine::TransformJobs()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mTransformJobs;
}

// Handles stop, status and start in turn. Stop and status act on the newest job in the list, which
// may also be one that ActivateCommand added.
void TestEngine::TransWrapCommand(EngineSession& session, const std::string& arguments)
{
    static const std::regex kStart(R"(start=1,tag=(-?\d+),fps=(-?\d+),bps=(-?\d+),(.+))");
    std::smatch match;
    if (arguments == "stop=1") {
        {
            std::lock_guard<std::mutex> guard(mLock);
            // Without a job there is nothing to stop, and the request still succeeds.
            if (!mTransformJobs.empty()) {
                mTransformJobs.back().running = false;
                mTransformJobs.back().stopped = true;
            }
        }
        session.Reply({});
        return;
    }
    if (arguments == "status=1") {
        std::string line;
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mFailTransWrapStatus || mTransformJobs.empty()) {
                line.clear();
            } else {
                TransformJob& job = mTransformJobs.back();
                if (job.running) {
                    // The job moves before it is reported: from position 0 with length 100 and
                    // step 40, the replies give frames 40, 80 and 100, the last with running=0.
                    job.position = std::min(job.length, job.position + mTransformJobStep);
                    job.running = job.position < job.length;
                }
                line = "frame=" + std::to_string(job.position) + ",bytes=" + std::to_string(job.position * 1000) +
                       ",running=" + (job.running ? "1" : "0") + ",error=0,tag=" +
                       std::to_string(mTransWrapStatusTag >= 0 ? mTransWrapStatusTag : job.tag);
            }
        }
        // An empty line stands for failure. The reply is sent here, after the lock has been
        // released.
        if (line.empty())
            session.Fail(" no transwrap job");
        else
            session.Reply({line});
        return;
    }
    if (!std::regex_match(arguments, match, kStart)) {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mUnmatched.push_back("#COMMAND=transwrap " + arguments);
        }
        session.Fail(" unknown command #COMMAND=transwrap");
        return;
    }
    TransformJob job;
    job.tag = std::stoi(match[1].str());
    job.fps = std::stoi(match[2].str());
    const auto parts = SplitOptions(match[4].str());
    std::string outputOptions;
    std::string outputName;
    // A filled input_list selects the form with several inputs and output_v2; otherwise the plain
    // input and output keys are read.
    if (!ValueOf(parts, "input_list").empty()) {
        for (const std::string& element : ListElements(ValueOf(parts, "input_list"))) {
            const size_t comma = element.find(',');
            const std::string name = element.substr(0, comma);
            // Without an '=' find gives npos, and npos + 1 wraps to 0, so the whole name is taken.
            // It is unescaped a second time, as it was escaped inside the element.
            job.inputs.push_back(Unescape(name.substr(name.find('=') + 1)));
            // One option text is added per input, even an empty one, so that inputs and
            // inputOptions share their indexes.
            job.inputOptions.push_back(comma == std::string::npos ? std::string() : element.substr(comma + 1));
        }
        const std::string output = Unescape(ValueOf(parts, "output_v2"));
        const size_t comma = output.find(',');
        const std::string name = output.substr(0, comma);
        outputName = Unescape(name.substr(name.find('=') + 1));
        outputOptions = comma == std::string::npos ? std::string() : output.substr(comma + 1);
    } else {
        job.inputs.push_back(Unescape(ValueOf(parts, "input")));
        job.inputOptions.push_back(Unescape(ValueOf(parts, "input_option")));
        outputName = Unescape(ValueOf(parts, "output"));
        outputOptions = Unescape(ValueOf(parts, "output_option"));
    }
    const auto destination = SplitOptions(outputOptions);
    // The kind of job follows from the output's options, not from the command: type=modify makes
    // it a frame replacement.
    if (ValueOf(destination, "type") == "modify") {
        job.kind = TransformJob::Kind::FrameReplace;
        job.modifyList = ListElements(ValueOf(destination, "modify_list"));
    }
    job.outputs = Destinations(outputName, outputOptions);
    job.outputOptions = outputOptions;
    bool refuse;
    {
        std::lock_guard<std::mutex> guard(mLock);
        refuse = mRefuseTransWrap;
        job.length = mTransformJobLength;
        // The tag and the request text are kept for a refused start too; just the job is left out.
        mTransWrapTag = job.tag;
        mLastTransWrap = "#COMMAND=transwrap " + arguments;
        if (!refuse)
            mTransformJobs.push_back(job);
    }
    if (refuse)
        session.Fail(" transwrap refused");
    else
        session.Reply({});
}

}  // namespace qemtest
