#pragma once

#include <memory>
#include <string>

#include "platform/au/AudioComponent.h"
#include "platform/x11/EditorView.h"

namespace vostral {

// A component's editor found the way any host finds it: the view property names the bundle and the view
// factory, and the factory is the exported function of that name in the bundle's Contents/MacOS.
class EditorLibrary {
  public:
    // Reads the unit's view property and looks the factory up. Throws UserError.
    explicit EditorLibrary(AudioComponentInstance unit);

    // A new editor window for the unit. Throws UserError.
    std::unique_ptr<zur::x11::EditorView> open(const zur::x11::ViewRequest& request) const;

  private:
    void find(const std::string& bundle, const std::string& factoryName);

    AudioComponentInstance unit_;
    zur::x11::ViewFactoryFunction factory_ = nullptr;
};

}  // namespace vostral
