/*
 * Renders a list of inputs on a pool of threads that share one list of work. The constructor
 * derives one output per input, at the same index, and refuses a clashing batch before any render
 * begins. run() starts the workers; each takes the next free index from an atomic counter, renders
 * that file and reports how it ended. Progress and endings from all workers meet under one mutex,
 * which guards the bar, the fractions and the counters, and the exit status is read from those
 * counters after the workers have been joined.
 */
#include "commands/BatchRender.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <numeric>
#include <thread>

#include "UserError.h"
#include "audio/AtomicOutput.h"
#include "audio/FileIdentity.h"
#include "audio/InputFile.h"
#include "commands/FileRender.h"

namespace vostral {

namespace {

// "takes/lead.wav" gives "lead.wav"; a path without a slash is its own name.
std::string nameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// hardware_concurrency() may return 0 when the count is unknown, hence the floor of one. The file
// count caps the result, so no thread starts without work: 3 files on 8 cores get 3 workers.
unsigned workersFor(unsigned asked, size_t files) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<size_t>(asked > 0 ? asked : cores, files));
}

}  // namespace

// The command is kept by reference and must outlive this object. showing_ is declared before bar_,
// so it is set when the bar is built from it.
BatchRender::BatchRender(std::string bundle, const RenderCommand& command)
    : bundle_(std::move(bundle)),
      command_(command),
      showing_(ProgressBar::onTerminal()),
      bar_(showing_, "rendering"),
      fractions_(command.inputs.size(), 0.0) {
    // Checked before makeFolder, so a refusal here leaves no folder behind.
    for (const std::string& input : command.inputs)
        if (InputFile::isStandardInput(input))
            throw UserError("Standard input (-) cannot be one of a batch's inputs; render it on its own.");
    for (const std::string& input : command.inputs)
        outputs_.push_back(outputFor(input, command.outDirectory, command.suffix));
    AtomicOutput::makeFolder(command.outDirectory);
    checkOutputs();
}

std::string BatchRender::outputFor(const std::string& input, const std::string& directory,
                                   const std::string& suffix) {
    // The suffix goes before the last dot: "lead.wav" with "-strip" becomes "lead-strip.wav". A
    // dot in first place starts a hidden name, not an extension, so ".take" becomes ".take-strip".
    // The directory must not be empty, since back() reads its last character.
    std::string name = nameOf(input);
    const size_t dot = name.find_last_of('.');
    name.insert(dot == std::string::npos || dot == 0 ? name.size() : dot, suffix);
    return directory + (directory.back() == '/' ? "" : "/") + name;
}

// A file's own input as its output is that file's failure (or wish, with --overwrite-input); another
// input as an output would change a file some other worker is reading, so the batch does not start.
void BatchRender::checkOutputs() const {
    for (size_t i = 0; i < outputs_.size(); ++i)
        for (size_t j = 0; j < outputs_.size(); ++j) {
            // With j below i each pair is compared once. a/x.wav and b/x.wav both map to DIR/x.wav
            // and stop the batch here.
            if (j < i && outputs_[j] == outputs_[i])
                throw UserError(command_.inputs[j] + " and " + command_.inputs[i] +
                                " would both be written to " + outputs_[i] +
                                "; render them into separate folders.");
            if (j != i && FileIdentity::wouldReplace(outputs_[i], command_.inputs[j]))
                throw UserError(outputs_[i] + " would replace the input " + command_.inputs[j] +
                                " while it is read; choose another --out-dir or --suffix.");
        }
}

int BatchRender::run() {
    std::vector<std::thread> workers;
    const unsigned count = workersFor(command_.jobs, outputs_.size());
    for (unsigned w = 0; w < count; ++w) workers.emplace_back(&BatchRender::work, this);
    // Joining first makes the counters final, so they can be read below without the lock.
    for (std::thread& worker : workers) worker.join();
    if (failed_ > 0) {
        bar_.printAbove(stderr, "vostral: " + std::to_string(failed_) + " of " +
                                    std::to_string(outputs_.size()) + " files failed.");
        return 1;
    }
    return cutShort_ > 0 ? kExitCutShort : 0;
}

void BatchRender::work() {
    // The atomic increment hands each index to exactly one worker. next_ is never set back, so an
    // object renders its batch once.
    for (size_t index = next_++; index < outputs_.size(); index = next_++) renderOne(index);
}

void BatchRender::renderOne(size_t index) {
    FileRender::Job job;
    job.input = command_.inputs[index];
    job.output = outputs_[index];
    job.settings = command_.settings;
    job.options = command_.options;
    job.format = command_.format;
    job.overwriteInput = command_.overwriteInput;
    // An exception that left a thread's function would end the whole process, so it becomes this
    // file's ending here.
    try {
        FileRender render(bundle_, job);
        Renderer::Progress progress;
        if (showing_) progress = [this, index](double fraction) { showProgress(index, fraction); };
        const Summary summary = render.run(progress);
        const std::string row = job.output + ": " + summary.line();
        if (render.cutShort())
            finish(index, Ending::CutShort, row, "vostral: warning: " + render.shortWarning());
        else
            finish(index, Ending::Rendered, row, "");
    } catch (const std::exception& e) {
        const std::string message =
            dynamic_cast<const UserError*>(&e) ? e.what() : std::string("unexpected failure: ") + e.what();
        // Most messages name the file already; those about the strip or a setting do not.
        const bool named = message.find(job.input) != std::string::npos;
        finish(index, Ending::Failed, "", "vostral: " + (named ? message : job.input + ": " + message));
    }
}

void BatchRender::finish(size_t index, Ending ending, const std::string& row, const std::string& problem) {
    const std::lock_guard<std::mutex> hold(display_);
    ++finished_;
    if (ending == Ending::CutShort) ++cutShort_;
    if (ending == Ending::Failed) ++failed_;
    // A failed file counts as complete too, otherwise the combined bar could not reach its end.
    fractions_[index] = 1.0;
    if (!row.empty()) bar_.printAbove(stdout, row);
    if (!problem.empty()) bar_.printAbove(stderr, problem);
    bar_.setNote(std::to_string(finished_) + " of " + std::to_string(outputs_.size()) + " done");
}

void BatchRender::showProgress(size_t index, double fraction) {
    const std::lock_guard<std::mutex> hold(display_);
    fractions_[index] = fraction;
    // The mean of all files, each with equal weight whatever its length: 1.0, 0.5, 0.5 and 0.0
    // show as 0.5.
    bar_.update(std::accumulate(fractions_.begin(), fractions_.end(), 0.0) /
                static_cast<double>(fractions_.size()));
}

}  // namespace vostral
