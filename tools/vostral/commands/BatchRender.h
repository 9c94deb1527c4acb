#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "commands/ProgressBar.h"

namespace vostral {

// Several inputs rendered into one folder on a pool of workers, each file by an instance of its own
// (the very render a single file gets, so the outputs match it bit for bit). One combined bar shows on
// a terminal; each file's summary row, warning or error is printed as it ends, and one failing file
// does not stop the others.
class BatchRender {
  public:
    // Works out every output name and refuses, before anything is rendered, a batch where two inputs
    // would write one output or an output would replace another input. Throws UserError.
    BatchRender(std::string bundle, const RenderCommand& command);

    // Renders them all; 0 when all succeeded, 1 when any failed, kExitCutShort when none failed but an
    // input ended early.
    int run();

    // DIR/<input's name>, the suffix before its extension.
    static std::string outputFor(const std::string& input, const std::string& directory,
                                 const std::string& suffix);

  private:
    void checkOutputs() const;
    void work();
    void renderOne(size_t index);
    enum class Ending { Rendered, CutShort, Failed };
    // Counts the file as ended and prints its summary row (stdout) and its warning or error (stderr).
    void finish(size_t index, Ending ending, const std::string& row, const std::string& problem);
    void showProgress(size_t index, double fraction);

    std::string bundle_;
    const RenderCommand& command_;
    std::vector<std::string> outputs_;
    std::atomic<size_t> next_{0};

    // Without a bar the workers never meet over progress.
    bool showing_;
    std::mutex display_;  // guards everything below
    ProgressBar bar_;
    std::vector<double> fractions_;
    size_t finished_ = 0;
    size_t failed_ = 0;
    size_t cutShort_ = 0;
};

}  // namespace vostral
