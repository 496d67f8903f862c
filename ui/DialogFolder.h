#pragma once

class QString;

// The folder both file dialogs open in, and so where a bare name typed into them lands: the
// working directory when it can be written, otherwise the user's documents folder (made if
// missing), otherwise the home folder. A game started from the menu may run in a folder of the
// installation, which no user can write.
QString DialogFolder(const QString& WorkingDirectory);
