'use strict';

// The question editor: an editable element whose HTML the host reads and writes through the bridge.

const editor = document.getElementById('editor');
const draftDelayMs = 300;
let draftTimer = 0;
let composing = false;

function getContent() {
    if (bridge)
        bridge.receiveContent(editor.innerHTML);
}

// Stored HTML may come from an imported file: keep text, line breaks, images and harmless markup,
// drop anything that could run or load something.
const removedElements = new Set([
    'SCRIPT', 'NOSCRIPT', 'IFRAME', 'FRAME', 'FRAMESET', 'OBJECT', 'EMBED', 'APPLET', 'BASE', 'LINK', 'META',
    'STYLE', 'FORM', 'TEMPLATE', 'SVG', 'MATH', 'AUDIO', 'VIDEO', 'SOURCE', 'TRACK', 'PORTAL'
]);
const addressAttributes = new Set(['href', 'src', 'xlink:href', 'action', 'formaction', 'poster', 'background',
    'data', 'srcset', 'ping', 'lowsrc', 'dynsrc', 'longdesc', 'cite', 'manifest']);

function isHarmlessAddress(name, value) {
    const address = String(value).replace(/[\u0000-\u0020\u007f-\u009f]/g, '').toLowerCase();
    const scheme = /^([a-z][a-z0-9+.-]*):/.exec(address);
    if (!scheme)
        return name !== 'srcset';
    if (scheme[1] === 'http' || scheme[1] === 'https')
        return name === 'href' || name === 'src';
    if (scheme[1] === 'data')
        return name === 'src' && address.startsWith('data:image/');
    return scheme[1] === 'mailto' && name === 'href';
}

function cleanFragment(root) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
    const removed = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (removedElements.has(node.nodeName.toUpperCase())) {
            removed.push(node);
            continue;
        }
        for (const attribute of Array.from(node.attributes)) {
            const name = attribute.name.toLowerCase();
            if (name.startsWith('on') || name === 'srcdoc' || name === 'style' && /url\s*\(|expression/i.test(attribute.value)
                || addressAttributes.has(name) && !isHarmlessAddress(name, attribute.value))
                node.removeAttribute(attribute.name);
        }
    }
    for (const node of removed)
        node.remove();
    return root;
}

function setContent(encoded) {
    const template = document.createElement('template');
    template.innerHTML = atobUtf8(encoded);
    editor.replaceChildren(cleanFragment(template.content));
}

function clearContent() {
    editor.innerHTML = '';
}

function placeCaretAfter(node) {
    const selection = window.getSelection();
    const range = document.createRange();
    range.setStartAfter(node);
    range.collapse(true);
    selection.removeAllRanges();
    selection.addRange(range);
    editor.focus();
}

function insertLineBreak() {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0)
        return;
    const range = selection.getRangeAt(0);
    range.deleteContents();
    const lineBreak = document.createElement('br');
    range.insertNode(lineBreak);
    // Inserting into a text node at its end leaves an empty text node behind the break: it shows
    // nothing, so it does not count as something after the break.
    let next = lineBreak.nextSibling;
    while (next && next.nodeType === Node.TEXT_NODE && next.data === '') {
        const empty = next;
        next = next.nextSibling;
        empty.remove();
    }
    // A trailing line break alone is not shown, so the caret would not move to the new line.
    if (!next)
        lineBreak.parentNode.appendChild(document.createElement('br'));
    placeCaretAfter(lineBreak);
}

function makeImage(dataUri) {
    const image = document.createElement('img');
    image.src = dataUri;
    image.className = 'image-preview';
    return image;
}

function insertImage(dataUri) {
    const image = makeImage(dataUri);
    const selection = window.getSelection();
    if (selection && selection.rangeCount > 0 && !selection.getRangeAt(0).collapsed) {
        const range = selection.getRangeAt(0);
        range.deleteContents();
        range.insertNode(image);
    } else {
        editor.appendChild(image);
    }
    placeCaretAfter(image);
}

function pushDraft() {
    clearTimeout(draftTimer);
    draftTimer = 0;
    if (bridge)
        bridge.onDraftChanged(editor.innerHTML);
}

document.addEventListener('compositionstart', function () { composing = true; }, true);
document.addEventListener('compositionend', function () { composing = false; }, true);

document.addEventListener('keydown', function (event) {
    if (event.key !== 'Enter')
        return;
    // While an input method composes, Enter belongs to it (it commits the text): no line break, no send.
    if (event.keyCode === 229)
        return;
    if (event.isComposing || composing) {
        event.preventDefault();
        return;
    }
    if (event.ctrlKey) {
        event.preventDefault();
        if (bridge)
            bridge.onSendMessage();
        return;
    }
    if (event.altKey || event.metaKey)
        return;
    event.preventDefault();
    insertLineBreak();
});

editor.addEventListener('paste', function (event) {
    const data = event.clipboardData;
    if (!data)
        return;
    for (const item of Array.from(data.items)) {
        if (item.type.startsWith('image')) {
            event.preventDefault();
            const file = item.getAsFile();
            if (!file)
                continue;
            const reader = new FileReader();
            reader.onload = function () { editor.appendChild(makeImage(reader.result)); };
            reader.readAsDataURL(file);
            continue;
        }
        event.preventDefault();
        const text = escapeHtmlText(data.getData('text/plain')).replace(/\r\n|\n|\r/g, '<br>');
        document.execCommand('insertHTML', false, text);
        break;
    }
});

editor.addEventListener('input', function () {
    clearTimeout(draftTimer);
    draftTimer = setTimeout(pushDraft, draftDelayMs);
});
editor.addEventListener('blur', pushDraft);

guardLinks();
guardDrops(true);
connectBridge(function (b) { b.onEditorReady(); });
