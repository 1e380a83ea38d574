// The host's texture editor without windows: its load and unload state, and
// a preview whose renderer plug-ins are missing.
#include "lumoforrhino/textureeditorbinding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/preview/previewimage.h"
#include "core/texture.h"
#include "lumoforrhino/eventwatcher.h"
#include "lumoforrhino/plugin.h"

using namespace LumoForRhino;
using namespace std::chrono_literals;

namespace {

// At load the editor takes its data folder, its size and the search
// folders; at unload its last size goes back for the registry.
TEST(HostTextureEditorSetUp, LoadAndUnloadState) {
  TextureEditorSize() = EditorWindowSize{640, 480};
  SetUpTextureEditor(L"/plugin/folder");
  EXPECT_EQ(TextureEditor::GetDataFolder(), L"/plugin/folder/Data");
  EXPECT_EQ(TextureEditor::LastSize(), wxSize(640, 480));
  // The document folders the watcher follows reach the editor's file finder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("texed_search_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "brick_texed.png") << "x";
  const std::wstring wide = folder.wstring();
  ASSERT_NE(GetTextureEditorSearchPaths(), nullptr);
  EXPECT_EQ(TextureEditor::FindFile(L"brick_texed.png"), L"");
  GetTextureEditorSearchPaths()->AddSearchPath(wide);
  EXPECT_EQ(TextureEditor::FindFile(L"brick_texed.png"), (folder / "brick_texed.png").wstring());
  GetTextureEditorSearchPaths()->RemoveSearchPath(wide);
  EXPECT_EQ(TextureEditor::FindFile(L"brick_texed.png"), L"");
  std::filesystem::remove_all(folder);

  TextureEditor::LastSize() = wxSize(700, 500);
  ShutDownTextureEditor();
  EXPECT_EQ(TextureEditorSize().cx, 700);
  EXPECT_EQ(TextureEditorSize().cy, 500);
  EXPECT_EQ(GetTextureEditorSearchPaths(), nullptr);
  TextureEditorSize() = EditorWindowSize{};
  TextureEditor::SetFactory(nullptr, nullptr);
}

// Without the renderer plug-in libraries a preview ends at once with its
// progress callback done, and the next one starts as usual.
TEST(HostTexturePreview, WithoutRendererLibrariesThePreviewEndsDone) {
  auto image = std::make_shared<TavLumoCore::GenericOutputImage>();
  TavLumoCore::PreviewRGBPicture picture(16, 16);
  image->setImage(&picture, nullptr);
  TavLumoCore::AllOptions options;
  for (int preview = 0; preview < 2; ++preview) {
    SCOPED_TRACE(preview);
    auto progress = std::make_shared<TavLumoCore::GenericRenderProgressCallback>();
    auto renderer = std::make_shared<LumoForRhinoTextureRenderer>(&options);
    EXPECT_FALSE(renderer->loadPlugins(L"/nowhere/LumoPlugins"));
    renderer->setTexture(std::make_shared<TavLumoCore::AColorTexture>(), 1.0f, LmUtils::Color(0.5f));
    renderer->setOutput(image, nullptr, progress);
    EXPECT_EQ(progress->isDone(), 0);
    ASSERT_TRUE(renderer->startRender());
    EXPECT_TRUE(progress->waitDone(10s));
    renderer->join();
    EXPECT_EQ(TextureRenderer::GetPreviewPlane(), nullptr);
  }
}

}  // namespace
