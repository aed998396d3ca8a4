<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TqUiInplaceEdit</name>
    <message>
        <source>编辑期间项目中已载入了同名的族“%1”，它保持不变；新建的族以“%2”载入。</source>
        <translation>A family named "%1" was loaded into the project during the edit and is left as it is; the new family was loaded as "%2".</translation>
    </message>
    <message>
        <source>族编辑通道初始化失败，跨进程编辑族的命令不能使用：</source>
        <translation>The family editing channel could not be set up; the commands that edit families in the family editor cannot be used:</translation>
    </message>
    <message>
        <source>族编辑通道不可用，命令不能运行：</source>
        <translation>The family editing channel is not available, so the command cannot run:</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>构件编辑器启动失败！</source>
        <translation>The family editor failed to start!</translation>
    </message>
    <message>
        <source>查找族App端口失败。</source>
        <translation>Could not find the family editor's port.</translation>
    </message>
    <message>
        <source>族文件已丢失</source>
        <translation>The family file is missing</translation>
    </message>
    <message>
        <source>载至项目</source>
        <translation>Load into Project</translation>
    </message>
    <message>
        <source>CORVID当前没有任何项目，不能被载至项目！</source>
        <translation>CORVID has no project open, so the family cannot be loaded into a project!</translation>
    </message>
    <message>
        <source>加载构件</source>
        <translation>Load Component</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>载入构件</source>
        <translation>Load Component</translation>
    </message>
    <message>
        <source>构件已被载入，是否覆盖？</source>
        <translation>The component is already loaded. Overwrite it?</translation>
    </message>
    <message>
        <source>族：%1
项目：%2</source>
        <translation>Family: %1
Project: %2</translation>
    </message>
    <message>
        <source>构件名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>工作楼层</source>
        <translation>Storey</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>创建构件</source>
        <translation>Create Component</translation>
    </message>
    <message>
        <source>创建线式构件</source>
        <translation>Create Line-Type Component</translation>
    </message>
    <message>
        <source>新构件</source>
        <translation>Component</translation>
    </message>
    <message>
        <source>线式构件</source>
        <translation>LineComponent</translation>
    </message>
    <message>
        <source>类别列</source>
        <translation>Category column </translation>
    </message>
    <message>
        <source>类别行</source>
        <translation>Category row </translation>
    </message>
    <message>
        <source>请指定构件插入点</source>
        <translation>Specify the component&apos;s insertion point</translation>
    </message>
    <message>
        <source>在位创建</source>
        <translation>In-Place Creation</translation>
    </message>
    <message>
        <source>此视图下不支持在位创建构件</source>
        <translation>In-place creation of components is not supported in this view.</translation>
    </message>
    <message>
        <source>自定义截面线式构件创建</source>
        <translation>Customised-Profile Line Component</translation>
    </message>
    <message>
        <source>此视图下不支持自定义截面线式构件创建</source>
        <translation>Customised-profile line components cannot be created in this view.</translation>
    </message>
    <message>
        <source>完成编辑并返回项目环境</source>
        <translation>Finish Editing and Return to the Project</translation>
    </message>
    <message>
        <source>族未能载入项目，项目保持不变。编辑后的族文件保留在：</source>
        <translation>The family could not be loaded into the project; the project is unchanged. The edited family file is kept at: </translation>
    </message>
    <message>
        <source>开始在位编辑的项目已关闭，族未载入。编辑后的族文件保留在：</source>
        <translation>The project the in-place edit was started from has been closed; the family was not loaded. The edited family file is kept at: </translation>
    </message>
    <message>
        <source>在位编辑</source>
        <translation>In-Place Edit</translation>
    </message>
    <message>
        <source>族编辑器没有响应，已返回项目</source>
        <translation>The family editor is not responding; back in the project</translation>
    </message>
    <message>
        <source>族编辑器已退出，已返回项目</source>
        <translation>The family editor has quit; back in the project</translation>
    </message>
    <message>
        <source>族编辑器没有响应，在位编辑已中止，项目保持不变。若族编辑器恢复后完成编辑，族仍会载入项目。</source>
        <translation>The family editor is not responding, so the in-place edit was stopped; the project is unchanged. If the family editor recovers and finishes the edit, the family is still loaded into the project.</translation>
    </message>
    <message>
        <source>族编辑器已意外退出，在位编辑已结束，项目保持不变。</source>
        <translation>The family editor quit unexpectedly, so the in-place edit has ended; the project is unchanged.</translation>
    </message>
    <message>
        <source>项目正忙于另一项操作，族未载入，项目保持不变。编辑后的族文件保留在：</source>
        <translation>The project is busy with another operation, so the family was not loaded; the project is unchanged. The edited family file is kept at: </translation>
    </message>
    <message>
        <source>这次完成编辑所属的在位编辑已被新的在位编辑取代，族未载入。编辑后的族文件保留在：</source>
        <translation>The in-place edit this finish belongs to was replaced by a newer in-place edit, so the family was not loaded. The edited family file is kept at: </translation>
    </message>
    <message>
        <source>族编辑器没有响应，不能用于在位编辑。是否结束它并启动新的族编辑器？它未保存的修改将丢失。</source>
        <translation>The family editor is not responding and cannot take the in-place edit. End it and start a new family editor? Its unsaved changes will be lost.</translation>
    </message>
    <message>
        <source>族编辑器没有响应，在位编辑未开始</source>
        <translation>The family editor is not responding; the in-place edit did not start</translation>
    </message>
    <message>
        <source>没有响应的族编辑器未能结束，在位编辑未开始。</source>
        <translation>The family editor that is not responding could not be ended; the in-place edit did not start.</translation>
    </message>
</context>
</TS>
