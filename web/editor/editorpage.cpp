// The editor page's files are compiled into this library as qrc:/Editor/.
// Linking it is enough: the resource object library registers them at start-up.
