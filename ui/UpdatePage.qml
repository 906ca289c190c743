// The embedded update page: the offer's web page laid over the right-hand
// column. Made only when an offer asks for it (the window's Loader), so the
// web engine is not started with the window. Everything it decides is the
// channel's: which addresses it may go to, what a posted message means.
import QtQuick
import QtWebEngine

WebEngineView {
    id: page
    objectName: "update_page"
    anchors.fill: parent
    required property QtObject channel
    required property string page_url
    required property string start_script
    // What the page posts reaches the window as a console line with this
    // prefix; the shim below gives the page its window.ipc.postMessage.
    readonly property string message_prefix: "pondrel-ipc:"

    onJavaScriptConsoleMessage: (level, message, lineNumber, sourceID) => {
        if (message.startsWith(message_prefix)) channel.message(message.substring(message_prefix.length))
    }
    onLoadingChanged: (info) => {
        if (info.status === WebEngineView.LoadSucceededStatus) channel.loaded(info.url.toString())
    }
    onNavigationRequested: (request) => {
        if (!channel.allow(request.url.toString())) request.action = WebEngineNavigationRequest.IgnoreRequest
    }
    onNewWindowRequested: (request) => {
        // A link that asks for a new window opens here, under the same rule.
        if (channel.allow(request.requestedUrl.toString())) page.url = request.requestedUrl
    }
    onTitleChanged: channel.title(title)

    Component.onCompleted: {
        const script = WebEngine.script()
        script.name = "pondrel-update"
        script.sourceCode = "window.ipc = { postMessage: function (body) { console.log("
            + JSON.stringify(message_prefix) + " + String(body)); } };\n" + start_script
        script.injectionPoint = WebEngineScript.DocumentCreation
        script.worldId = WebEngineScript.MainWorld
        script.runsOnSubFrames = false
        userScripts.insert(script)
        url = page_url
    }
}
