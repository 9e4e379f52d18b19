#pragma once
// The process: Qt application, audio backend, start-up, windows, main loop.

#include <functional>

class ApplicationScenes;

// Names the application (folders, version) and its desktop entry, which its windows carry.
void identifyApplication();

// Runs Tavimor until "Quit"; onStarted runs once the windows exist (benchmarks use it).
int runApplication(int argc, char* argv[], const std::function<void(ApplicationScenes&)>& onStarted = {});
