// What every real-window test starts from: its own X server, the game on it, and the headless
// driver's pages for the same keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "game/harness.h"
#include "window_session.h"

class WindowGame : public testing::Test {
 protected:
  static std::string readOutput(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  void SetUp() override {
    if (!windowToolsPresent()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(server.start()) << "Xvfb did not start";
  }

  // Starts the game on the server; its output and sound go to NAME-out.txt and NAME.raw.
  void startGame(const std::string& name, const std::string& audioDriver = "disk",
                 const std::vector<std::pair<std::string, std::string>>& environment = {},
                 const std::vector<std::string>& arguments = {}) {
    GameOptions options;
    options.arguments = arguments;
    options.display = server.display();
    options.audioDriver = audioDriver;
    options.environment = environment;
    audioPath = artifactsDir() + "/" + name + ".raw";
    // Nothing of an earlier run may be taken for this one's sound.
    std::remove(audioPath.c_str());
    options.audioFile = audioPath;
    options.outputPath = artifactsDir() + "/" + name + "-out.txt";
    ASSERT_TRUE(game.start(options));
    window = std::make_unique<WindowDriver>(server.display());
    ASSERT_TRUE(window->findWindow(30000, game.pid()))
        << window->problem() << "; the game is " << (game.running() ? "running" : "gone")
        << "; its output: " << readOutput(options.outputPath);
  }

  // The headless driver's run of the same keys; its shots are read with page().
  void runReference(const std::string& name, const std::string& script,
                    const std::string& language = "") {
    RunOptions options;
    options.language = language;
    options.shots = true;
    options.name = name;
    referenceName = name;
    reference = runGame(script, options);
    ASSERT_EQ(reference.exitCode, 0) << reference.stderrText;
  }
  Page page(const std::string& shot) {
    Page p = readPage(reference.shotsDir + "/" + shot + ".png");
    EXPECT_FALSE(p.empty()) << "no headless shot " << shot;
    return p;
  }
  // Waits for the window to show the headless shot in these regions.
  void expectScreen(const std::string& shot, std::vector<PageArea> regions = {kWholePage},
                    int timeoutMs = 20000) {
    Page expected = page(shot);
    ASSERT_FALSE(expected.empty());
    const std::string name = referenceName + "-" + shot;
    ASSERT_TRUE(window->waitForPage(expected, regions, name, timeoutMs))
        << "the window never showed " << shot << "; see " << artifactsDir() << "/" << name
        << "-*.png";
  }

  XServer server;
  GameProcess game;
  std::unique_ptr<WindowDriver> window;
  GameRun reference;
  std::string referenceName;
  std::string audioPath;
};
