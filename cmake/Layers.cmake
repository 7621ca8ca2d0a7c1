# The layers of the code: one entry a folder, "folder|library|headless or empty|folders it may use".
# A folder may use itself and the folders it names, which all lie below it: platform <- transfer/engine
# <- kb <- ui, views, transfer/ui, messaging <- app. A headless folder links and includes nothing of wx.
# A new folder gets its entry here; the build refuses a library or an include this table does not allow.
set(VK_LAYERS
  "platform/core|vk_platform_core|headless|"
  "platform/ui|vk_platform_ui||platform/core"
  "transfer/engine|vk_transfer_engine|headless|platform/core"
  "transfer/queue|vk_transfer_queue|headless|transfer/engine platform/core"
  "kb|vk_kb vk_update_common|headless|transfer/queue transfer/engine platform/core"
  "views|vk_views||kb transfer/queue transfer/engine platform/ui platform/core"
  # The browser module: loaded by views at run time, it shares views' interface header only.
  "views/webkit|vk_webview||views"
  "transfer/ui|vk_transfer_ui||kb transfer/queue transfer/engine platform/ui platform/core"
  "messaging|vk_messaging||kb transfer/queue transfer/engine platform/ui platform/core"
  "ui|vk_ui||views transfer/ui messaging kb transfer/queue transfer/engine platform/ui platform/core"
  "app|vk_app||ui views transfer/ui messaging kb transfer/queue transfer/engine platform/ui platform/core"
  # The two other programs, on top as the client is.
  "updater|vk_updater||app ui kb platform/ui platform/core"
  "sftphelper||headless|transfer/engine platform/core"
)

# vk_layer_fields(ENTRY FOLDER LIBS HEADLESS USES): splits one entry.
macro(vk_layer_fields entry folder libs headless uses)
  string(REPLACE "|" ";" _vk_fields "${entry}")
  list(GET _vk_fields 0 ${folder})
  list(GET _vk_fields 1 ${libs})
  list(GET _vk_fields 2 ${headless})
  list(GET _vk_fields 3 ${uses})
  string(REPLACE " " ";" ${libs} "${${libs}}")
  string(REPLACE " " ";" ${uses} "${${uses}}")
endmacro()

# vk_check_includes(SOURCE_DIR ERRORS_VAR): every #include "folder/..." of a folder's sources names a
# folder it may use; a headless folder includes no wx or GTK header.
function(vk_check_includes top out)
  set(errors "")
  set(known "")
  foreach(entry ${VK_LAYERS})
    vk_layer_fields("${entry}" folder libs headless uses)
    list(APPEND known ${folder})
  endforeach()
  foreach(entry ${VK_LAYERS})
    vk_layer_fields("${entry}" folder libs headless uses)
    file(GLOB files ${top}/${folder}/*.cpp ${top}/${folder}/*.h)
    foreach(f ${files})
      file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line ${lines})
        if(line MATCHES "include[ \t]*\"([a-z]+(/[a-z]+)?)/[A-Za-z0-9_]+\\.[a-z]+\"")
          set(target ${CMAKE_MATCH_1})
          # "transfer/engine/X.h" names the folder transfer/engine; "kb/X.h" names kb.
          if(NOT target IN_LIST known)
            string(REGEX REPLACE "/.*" "" target "${target}")
          endif()
          if(target IN_LIST known AND NOT target STREQUAL folder AND NOT target IN_LIST uses)
            file(RELATIVE_PATH rel ${top} ${f})
            list(APPEND errors "${rel} includes ${target}/, which ${folder}/ may not use")
          endif()
        elseif(headless AND line MATCHES "include[ \t]*<(wx|gtk|gdk|glib)[/.-]")
          file(RELATIVE_PATH rel ${top} ${f})
          list(APPEND errors "${rel} includes a GUI header, but ${folder}/ is headless")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${errors}" PARENT_SCOPE)
endfunction()

# vk_check_links(): every library of the table links only the libraries of the folders it may use;
# a headless one links nothing of wx. Run once every folder has made its targets.
function(vk_check_links)
  set(errors "")
  foreach(entry ${VK_LAYERS})
    vk_layer_fields("${entry}" folder libs headless uses)
    foreach(lib ${libs})
      if(NOT TARGET ${lib})
        continue()
      endif()
      get_target_property(linked ${lib} LINK_LIBRARIES)
      if(NOT linked)
        continue()
      endif()
      foreach(dep ${linked})
        if(headless AND dep MATCHES "wx_|wxWidgets|gtk-3")
          list(APPEND errors "${lib} (${folder}/) links ${dep}, but ${folder}/ is headless")
          continue()
        endif()
        if(NOT dep MATCHES "^vk_")
          continue()
        endif()
        set(depFolder "")
        foreach(other ${VK_LAYERS})
          vk_layer_fields("${other}" otherFolder otherLibs otherHeadless otherUses)
          if(dep IN_LIST otherLibs)
            set(depFolder ${otherFolder})
          endif()
        endforeach()
        if(depFolder STREQUAL "")
          list(APPEND errors "${lib} links ${dep}, which has no entry in cmake/Layers.cmake")
        elseif(NOT depFolder STREQUAL folder AND NOT depFolder IN_LIST uses)
          list(APPEND errors "${lib} (${folder}/) links ${dep} (${depFolder}/), which ${folder}/ may not use")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(includeErrors "")
  vk_check_includes(${PROJECT_SOURCE_DIR} includeErrors)
  list(APPEND errors ${includeErrors})
  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "A folder uses one above it:\n  ${text}")
  endif()
endfunction()
