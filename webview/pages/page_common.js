'use strict';

// Shared by both pages: the bridge, theme, content decoding and the guards that keep the page
// where the host put it.

let bridge = null;

function connectBridge(onReady) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.bridge || null;
        if (bridge)
            onReady(bridge);
    });
}

function atobUtf8(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i)
        bytes[i] = binary.charCodeAt(i);
    return new TextDecoder('utf-8').decode(bytes);
}

function toggleTheme(isDark) {
    document.body.classList.toggle('dark-mode', isDark === true || isDark === 'true');
}

function applyThemeTokens(css) {
    if (!css)
        return;
    // On the body too: its dark-mode class carries fallback values that would hide the root's.
    const targets = [document.documentElement, document.body].filter(Boolean);
    for (const piece of String(css).split(';')) {
        const colon = piece.indexOf(':');
        if (colon < 1)
            continue;
        const name = piece.substring(0, colon).trim();
        const value = piece.substring(colon + 1).trim();
        if (name)
            targets.forEach(target => target.style.setProperty(name, value));
    }
}

function escapeHtmlText(text) {
    return String(text)
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;')
        .replace(/'/g, '&#39;');
}

// Link clicks never navigate; a person's click on an http or https link opens the system browser.
function guardLinks() {
    const refuse = function (event) {
        const link = event.target instanceof Element ? event.target.closest('a, area') : null;
        if (!link)
            return;
        event.preventDefault();
        if (!event.isTrusted || event.type !== 'click' || !bridge)
            return;
        const raw = link.getAttribute('href') || link.getAttribute('xlink:href');
        if (!raw)
            return;
        let address;
        try {
            address = new URL(raw, document.baseURI);
        } catch (e) {
            return;
        }
        if (address.protocol === 'http:' || address.protocol === 'https:')
            bridge.openLink(address.href);
    };
    document.addEventListener('click', refuse, true);
    document.addEventListener('auxclick', refuse, true);
}

// Dropped files and addresses never navigate; dropFilter decides which other drops keep their default.
function guardDrops(keepDefault) {
    const carriesOutsideData = function (event) {
        const types = event.dataTransfer ? Array.from(event.dataTransfer.types) : [];
        return types.includes('Files') || types.includes('text/uri-list');
    };
    const refuse = function (event) {
        if (keepDefault && !carriesOutsideData(event))
            return;
        event.preventDefault();
        if (event.dataTransfer)
            event.dataTransfer.dropEffect = 'none';
    };
    document.addEventListener('dragover', refuse, true);
    document.addEventListener('drop', refuse, true);
}
