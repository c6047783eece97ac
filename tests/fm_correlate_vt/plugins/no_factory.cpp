// A library that is not a plug-in: it lacks the factory.
extern "C" int notAPlugin() { return 42; }
