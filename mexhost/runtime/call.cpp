// The call wrapper: one plug-in call's scope, its error exit, its outputs, and the console it prints to.
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <vector>

#include "mex.h"
#include "mexhost/host.h"
#include "runtime/state.h"

using namespace mexhost::detail;

namespace {

bool console_captured = false;
std::string console_buffer;

// Ends the scope: destroys the arrays still listed (with the blocks they own), then reclaims the
// blocks still listed. Arrays first, since destroying one may hand a replaced block back to the list.
void reclaim(CallScope& scope) {
    while (scope.arrays) mxDestroyArray(scope.arrays);
    while (scope.blocks) free_block(scope.blocks + 1);
}

// Takes the arrays in the returned slots out of the scope. A slot holding something the call did not
// create, or an array already taken from an earlier slot, gets a copy, so the caller owns each output
// exactly once.
bool claim_outputs(CallScope& scope, std::vector<mxArray*>& slots, std::size_t returned) {
    bool complete = true;
    for (std::size_t k = 0; k < returned; ++k) {
        mxArray* array = slots[k];
        if (array && array->scope == &scope) {
            unlist_array(array);
        } else if (array) {
            slots[k] = duplicate_array(array);
            if (slots[k]) unlist_array(slots[k]);  // an outer call must not reclaim it
            else complete = false;
        }
    }
    return complete;
}

}  // namespace

extern "C" {

void mexErrMsgTxt(const char* message) { throw PluginError(message ? message : ""); }

int mexPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        std::string text(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, again);
        if (console_captured) {
            console_buffer += text;
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
    }
    va_end(again);
    return length;
}

}  // extern "C"

namespace mexhost {

CallResult call(const EntryPoint& entry, int nargout, const std::vector<const mxArray*>& inputs) {
    CallResult result;
    const std::size_t requested = nargout > 0 ? static_cast<std::size_t>(nargout) : 0;
    std::vector<mxArray*> slots(requested > 0 ? requested : 1, nullptr);
    std::vector<const mxArray*> arguments(inputs);
    arguments.push_back(nullptr);  // a valid array pointer also when there are no inputs

    CallScope scope;
    scope.outer = current_scope();
    set_current_scope(&scope);
    try {
        entry(nargout, slots.data(), static_cast<int>(inputs.size()), arguments.data());
    } catch (const PluginError& error) {
        result.error = error.what();
    } catch (const std::exception& error) {
        result.error = std::string("plug-in raised an exception: ") + error.what();
    } catch (...) {
        result.error = "plug-in raised an exception";
    }
    set_current_scope(scope.outer);

    if (result.error.empty()) {
        for (std::size_t k = 0; k < requested; ++k)
            if (!slots[k]) result.error = "One or more output arguments not assigned during call";
    }
    // With no output requested, a stored first output is still the call's result.
    const std::size_t returned = requested > 0 ? requested : (slots[0] ? 1 : 0);
    if (result.error.empty() && !claim_outputs(scope, slots, returned)) {
        for (std::size_t k = 0; k < returned; ++k) mxDestroyArray(slots[k]);
        result.error = "out of memory";
    }
    reclaim(scope);
    if (!result.error.empty()) return result;
    result.ok = true;
    result.outputs.assign(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(returned));
    return result;
}

void destroy_arrays(std::vector<mxArray*>& arrays) {
    for (mxArray* array : arrays) mxDestroyArray(array);
    arrays.clear();
}

void capture_console(bool on) {
    console_captured = on;
    console_buffer.clear();
}

std::string take_console() {
    std::string text;
    text.swap(console_buffer);
    return text;
}

}  // namespace mexhost
