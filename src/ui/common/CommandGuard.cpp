#include "ui/common/CommandGuard.h"

#include "core/base/Failure.h"
#include "ui/common/Dialogs.h"
#include "ui/common/UiTexts.h"

#include <exception>
#include <new>

void reportCurrentFailure() noexcept
{
    // If even the error box fails (memory exhausted twice over), the command still ends quietly
    // rather than taking the program down from inside the event loop.
    try {
        try {
            throw;
        } catch (const Failure &failure) {
            showErrorBox(failure.message());
        } catch (const std::bad_alloc &) {
            showErrorBox(outOfMemoryFailure().message());
        } catch (const std::exception &other) {
            showErrorBox(QString::fromLocal8Bit(other.what()));
        } catch (...) {
            showErrorBox(UiTexts::UnknownFailure);
        }
    } catch (...) {
    }
}
