#pragma once

// The words the program shows: fixed texts keep the product's wording in the code and pass
// through Qt's translation; a catalogue may reword them for the desktop the program runs on.
// The engines word their errors in plain C++; the models show those sentences through
// `shownText`, so they are reworded the same way.

#include <QString>
#include <string>

class QCoreApplication;
class QLocale;
class QTranslator;

namespace qivo {

// An engine's or the platform's sentence as the user reads it: the catalogue's wording of the
// whole sentence, or of its known pieces for the sentences built from pieces.
QString shownText(const std::string& sentence);

// Installs the catalogue for `locale` (falling back to English, also for the C locale) into
// the application; every text translates by its key alone, whatever class or file shows it.
// Returns the installed translator (owned by the application), or null when none loaded.
QTranslator* installWording(QCoreApplication& application, const QLocale& locale);

}  // namespace qivo
