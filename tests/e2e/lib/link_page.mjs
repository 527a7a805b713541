// The test player page of the link interception tests.
const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

// A player page with one link of each kind the interception tells apart, by id.
export function linkPage(origin, prefix, outsideOrigin) {
    const host = new URL(origin).host;
    return `<!doctype html><meta charset="utf-8"><title>player</title>
<script>
  window.bubbled = 0;
  document.addEventListener('click', () => { window.bubbled++; });
</script>
<p>
<a id="internal" href="${prefix}next.html?x=1#y">internal</a>
<a id="internal-blank" target="_blank" href="${prefix}next.html">internal _blank</a>
<a id="external" href="${outsideOrigin}/page?q=1#f">external</a>
<a id="external-blank" target="_blank" href="${outsideOrigin}/blank">external _blank</a>
<a id="relative-outside" href="../other/">relative outside</a>
<a id="userinfo" href="https://user:secret@outside.example/">userinfo</a>
<a id="http-player" href="http://${host}${prefix}">http player</a>
<a id="no-slash" href="${origin}${prefix.slice(0, -1)}">no final slash</a>
<a id="other-case" href="${origin}${prefix.toLowerCase()}">other case</a>
<a id="port" href="${origin}:8443${prefix}">other port</a>
<a id="mailto" href="mailto:someone@outside.example" onclick="window.mailtoClicked = true">mailto</a>
<a id="tel" href="tel:+33100000000">tel</a>
<a id="javascript" href="javascript:window.ran = true" onclick="window.onclickRan = true">javascript</a>
<a id="data" href="data:text/html,hello">data</a>
<a id="blob" download="x.txt">blob</a>
<a id="file" href="file:///C:/Windows/win.ini">file</a>
<a id="about" href="about:blank">about</a>
<a id="image" href="${outsideOrigin}/image"><img id="img" src="${png}" width="20" height="20"></a>
<a id="span" href="${outsideOrigin}/span"><span id="inner">span inside</span></a>
<a id="nohref">no href</a>
<span id="outside">outside any link</span>
<a id="empty" href="">empty href</a>
<a id="top" target="_top" href="${outsideOrigin}/top">_top</a>
<a id="self" target="_self" href="${outsideOrigin}/self">_self</a>
<a id="frame" target="someframe" href="${outsideOrigin}/frame">frame name</a>
<a id="internal-upper-blank" target="_BLANK" href="${prefix}next.html">_BLANK inside</a>
<a id="upper-blank" target="_BLANK" href="${outsideOrigin}/upper">_BLANK outside</a>
<a id="bad" href="https://exa mple.com:99999/">unparseable</a>
<svg width="40" height="20"><a id="svg" href="${outsideOrigin}/svg"><rect id="svg-rect" width="40" height="20"/></a></svg>
<img id="map-image" usemap="#map" src="${png}" width="40" height="40">
<map name="map"><area id="area" shape="rect" coords="0,0,40,40" href="${outsideOrigin}/area"></map>
<div id="shadow-host"></div>
<script>
  document.getElementById('blob').href = URL.createObjectURL(new Blob(['x'], { type: 'text/plain' }));
  const root = document.getElementById('shadow-host').attachShadow({ mode: 'open' });
  root.innerHTML = '<a id="shadow-link" href="${outsideOrigin}/shadow">in a shadow tree</a>';
</script>`;
}

